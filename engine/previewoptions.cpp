// Defaults of the "[Preview]" section.
#include "engine/previewoptions.h"

#include "support/configfile.h"

namespace
{

// Supplies the preview cache's memory limit in bytes, 512 MB by default.
const ConfigOptionTemplate preview_options[] = {
    {"PreviewCacheMB", CONFIG_INTEGER, nullptr, 512, 0.0},
    {nullptr, CONFIG_NULL, nullptr, 0, 0.0},
};

}

PreviewOptions::PreviewOptions(ConfigFile *file) : ConfigDB(preview_options)
{
    if (file)
        new ConfigDBHandler(file, "[Preview]", this);
}

size_t PreviewOptions::CacheBudget()
{
    int mb = GetInt("PreviewCacheMB");
    // The cast comes before the multiplication: as int, 2048 * 1048576 would overflow.
    return mb > 0 ? size_t(mb) * 1048576 : 0;
}
