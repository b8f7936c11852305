// The application object: configuration, profiles and the assembly of the duotone chain
// (RGB -> HSV -> hue rotation -> RGB -> ink amounts -> CMYK) and of the display conversion.
#include "app/inkpair.h"
#include "app/safesave.h"

#include <cstdlib>
#include "cms/cmsprofile.h"
#include "cms/cmstransform.h"
#include "cms/imagesource_cms.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotone.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/imagesource_hsv.h"
#include "imagesource/imagesource_hsvtorgb.h"
#include "imagesource/imagesource_huerotate.h"
#include "support/debug.h"
#include "support/pathsupport.h"

namespace
{

// Passes the rows of a source it owns only once adopted. The duotone stages are built over
// it, so a stage that throws destroys the stages below it but not the caller's source.
class ImageSource_Lent : public ImageSource
{
public:
    ImageSource_Lent(ImageSource *source) : ImageSource(source), source(source), owned(false) {}
    ~ImageSource_Lent() override
    {
        if (owned)
            delete source;
    }
    ISDataType *GetRow(int row) override { return source->GetRow(row); }
    void Adopt() { owned = true; }
private:
    ImageSource *source;
    bool owned;
};

const int proofmode_intents[] = {
    0, // none: perceptual
    4, // simulate print: absolute colorimetric shows the paper white
    1  // simulate print, adapt white: relative colorimetric
};

}

InkPair::InkPair()
    : ConfigFile(), profilemanager(this, "[Colour Management]"), factory(&profilemanager),
      previewoptions(this), configfilename()
{
    char *name = substitute_xdgconfighome("$XDG_CONFIG_HOME/inkpair.conf");
    configfilename = name ? name : "";
    free(name);
    if (!ParseConfigFile(configfilename.c_str()))
        Debug[3] << "No configuration read from " << configfilename << std::endl;
}

InkPair::~InkPair() {}

bool InkPair::SaveConfig()
{
    // Through a temporary file, so that a full disk cannot cost the user the old settings.
    try {
        return safe_save(configfilename.c_str(), [this](const char *temp) {
            if (!SaveConfigFile(temp))
                throw "Can't write the configuration file";
            return true;
        });
    } catch (const char *err) {
        Debug[1] << "Error: " << err << " (" << configfilename << ")" << std::endl;
    }
    return false;
}

ImageSource *InkPair::ConvertToRGB(ImageSource *source, TransformFactory *f)
{
    if (!source)
        throw "No image to convert";
    if (STRIP_ALPHA(source->type) == IS_TYPE_RGB)
        return source;

    RefCountPointer<CMSProfile> embedded = source->GetEmbeddedProfile();
    RefCountPointer<CMSTransform> transform;
    TransformFactory *use = f ? f : &factory;
    if (embedded)
        transform = use->GetTransform(CM_ROLE_DEFAULTRGB, embedded.get(), -1);
    else
        transform = use->GetTransform(CM_ROLE_DEFAULTRGB, int(STRIP_ALPHA(source->type)), -1);
    if (!transform)
        throw "Conversion to RGB failed - check ICC profiles.";
    return new ImageSource_CMS(source, transform);
}

ImageSource_DuoToneToCMYK *InkPair::BuildDuoTone(ImageSource *source, DuoToneSettings &settings,
                                                 TransformFactory *f)
{
    if (!source)
        throw "No image to convert";
    ImageSource_Lent *lent = new ImageSource_Lent(source);
    ImageSource *chain = lent;
    ImageSource_DuoToneToCMYK *cmyk = nullptr;
    try {
        chain = ConvertToRGB(chain, f);
        chain = new ImageSource_HSV(chain);
        chain = new ImageSource_HueRotate(chain, settings.GetHueRotation());
        chain = new ImageSource_HSVToRGB(chain);
        chain = new ImageSource_DuoTone(chain, settings);
        chain = cmyk =
            new ImageSource_DuoToneToCMYK(chain, settings);

        // The file then embeds the profile the preview's display conversion starts from.
        RefCountPointer<CMSProfile> press(profilemanager.GetProfile(CM_ROLE_DEFAULTCMYK));
        if (press && press->GetColourSpace() == IS_TYPE_CMYK) {
            Debug[4] << "BuildDuoTone: embedding the press profile " << press->GetDescription()
                     << std::endl;
            cmyk->SetEmbeddedProfile(press);
        } else if (press) {
            Debug[2] << "Warning: the default CMYK profile " << press->GetDescription()
                     << " is not a CMYK profile; the duotone carries no profile" << std::endl;
        }
    } catch (...) {
        // Each stage that threw left its upstream with us; the lent source is not deleted.
        delete chain;
        throw;
    }
    lent->Adopt();
    return cmyk;
}

ImageSource *InkPair::ConvertToDisplay(ImageSource *source, TransformFactory *f)
{
    if (!source)
        throw "No image to convert";
    if (STRIP_ALPHA(source->type) == IS_TYPE_RGB)
        return source;

    RefCountPointer<CMSProfile> embedded = source->GetEmbeddedProfile();
    int mode = profilemanager.GetInt("ProofMode");
    // Only an edited configuration holds other values; beyond the table means the last mode.
    if (mode < 0)
        mode = 0;
    if (mode > 2)
        mode = 2;
    int intent = proofmode_intents[mode];

    RefCountPointer<CMSTransform> transform;
    TransformFactory *use = f ? f : &factory;
    if (embedded)
        transform = use->GetTransform(CM_ROLE_DISPLAY, embedded.get(), intent);
    else
        transform = use->GetTransform(CM_ROLE_DISPLAY, int(STRIP_ALPHA(source->type)), intent);
    if (!transform)
        throw "Conversion to RGB failed - check ICC profiles.";
    return new ImageSource_CMS(source, transform);
}
