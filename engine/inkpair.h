// The application object: it is the configuration file, owns the profile manager and the
// application's transform factory, and assembles the chains the program needs (any image to
// RGB, RGB to the duotone's CMYK, the duotone to the display). The main window derives from it.
#ifndef INKPAIR_INKPAIR_H
#define INKPAIR_INKPAIR_H

#include <string>
#include "engine/previewoptions.h"
#include "cms/profilemanager.h"
#include "cms/transformfactory.h"
#include "support/configfile.h"

class DuoToneSettings;
class ImageSource;
class ImageSource_DuoToneToCMYK;

class InkPair : public ConfigFile
{
public:
    // Reads "$XDG_CONFIG_HOME/inkpair.conf"; a missing file leaves every default.
    InkPair();
    // Never saves the configuration.
    ~InkPair() override;
    // True when the configuration file was written. With a section header, only that section
    // is written anew (its folder made on a first run) and every other line of the file stays
    // as it was: the window's state at close, whatever the settings dialog did.
    bool SaveConfig(const char *onlysection = nullptr);
    // When the stored press profile could not be used and the default one stands in for it
    // in this run: the text that says so (translated on request), else an empty text.
    std::string PressProfileNotice(bool translate) const;

    // The builders below take the source into the chain they return (or return it unchanged).
    // When one throws, the source is still the caller's, as it was, and nothing is leaked.
    // A null factory means the application's own. It serialises its requests, but the
    // transforms it hands out are shared: a chain pulled on the worker thread is best built
    // with the worker's factory throughout.

    // An RGB source is returned as it is; others go through their embedded profile, else
    // the default profile of their colour space, to the default RGB profile.
    ImageSource *ConvertToRGB(ImageSource *source, TransformFactory *factory = nullptr);
    // The separation over ConvertToRGB: the two ink amounts (colour, black), what the PDF's
    // plates and the display table take.
    ImageSource *BuildAmounts(ImageSource *source, const DuoToneSettings &settings,
                              TransformFactory *factory = nullptr);
    // The duotone stages over ConvertToRGB with the given factory. The chain keeps its own
    // copy of the inks with the colour ink normalised (as saved), so every preview shows the
    // ink that is written; settings itself is not changed or referred to later. The
    // result carries the press profile (the default CMYK profile), when it can be opened, as
    // its embedded profile, so that a saved file embeds what the display conversion uses.
    ImageSource_DuoToneToCMYK *BuildDuoTone(ImageSource *source, const DuoToneSettings &settings,
                                            TransformFactory *factory = nullptr);
    // To the display profile with the intent that "ProofMode" chooses; RGB is returned as is.
    ImageSource *ConvertToDisplay(ImageSource *source, TransformFactory *factory = nullptr);
    // The intent of the proof: "ProofIntent" when set (0..4), else the one its mode implies,
    // turned into relative colorimetric with black point compensation when that is asked for.
    int ProofIntent(int modeintent);

    ProfileManager profilemanager;
    TransformFactory factory;
    PreviewOptions previewoptions; // the "[Preview]" section
    std::string configfilename;
protected:
    void CheckDefaultProfiles();
    // One line more of the notices (untranslated, translated).
    void AddNotice(const std::string &plain, const std::string &translated);
    static std::string Printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
    std::string pressnotice[2];  // untranslated, translated; a line for each notice
    bool keepconfig = false;     // the file read was no settings file: never written over
};

#endif
