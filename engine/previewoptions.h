// The "[Preview]" section of the configuration: how much memory the window may spend on
// keeping the decoded image for its full-resolution previews.
#ifndef INKPAIR_PREVIEWOPTIONS_H
#define INKPAIR_PREVIEWOPTIONS_H

#include <cstddef>
#include "support/configdb.h"

class ConfigFile;

class PreviewOptions : public ConfigDB
{
public:
    // Registers the section with the file (which owns the handler); build it before the file
    // is read.
    explicit PreviewOptions(ConfigFile *file);
    // "PreviewCacheMB" in bytes; 0 (or less) keeps nothing.
    size_t CacheBudget();
};

#endif
