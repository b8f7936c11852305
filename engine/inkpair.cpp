// The application object: configuration, profiles and the assembly of the duotone chain
// (RGB -> HSV -> hue rotation -> RGB -> ink amounts -> CMYK) and of the display conversion.
#include <cstdarg>
#include <glib.h>
#include "engine/inkpair.h"
#include "engine/safesave.h"

#include <cstdlib>
#include <glib.h>
#include <glib/gstdio.h>
#include "cms/cmsprofile.h"
#include "cms/cmstransform.h"
#include "cms/imagesource_cms.h"
#include "imagesource/imagesource_types.h"
#include "imagesource/duotonesettings.h"
#include "imagesource/imagesource_duotonetocmyk.h"
#include "imagesource/imagesource_hueduotone.h"
#include "imagesource/imagesource_inkcurves.h"
#include "support/debug.h"
#include "support/i18n.h"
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

// The inks (and the plate shown) as saving writes them, the colour ink at full strength,
// copied before the stage that reads them at every row, so that every preview, the proof
// and the file show one ink and the chain does not depend on the caller's record.
struct NormalisedInks
{
    explicit NormalisedInks(const DuoToneSettings &settings) : inks(settings)
    {
        inks.NormaliseColour();
    }
    DuoToneSettings inks;
};

class ImageSource_OwnInks : private NormalisedInks, public ImageSource_DuoToneToCMYK
{
public:
    ImageSource_OwnInks(ImageSource *upstream, const DuoToneSettings &settings)
        : NormalisedInks(settings), ImageSource_DuoToneToCMYK(upstream, inks)
    {
    }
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
    if (!ParseConfigFile(configfilename.c_str())) {
        // A file that is there but no settings file (a device, a FIFO, a huge file) or has a
        // bad line: the defaults serve, and the user is told once. It is then not written
        // over either: it may be something of the user's.
        if (GetReadStatus() == CONFIG_NOT_SETTINGS || GetReadStatus() == CONFIG_BAD_LINE) {
            std::string reason[2];
            if (GetReadStatus() == CONFIG_NOT_SETTINGS) {
                reason[0] = configfilename + " is not a settings file";
                reason[1] = Printf(_("%s is not a settings file"), configfilename.c_str());
            } else {
                reason[0] = configfilename + ": line " + std::to_string(GetBadLine()) + ": " +
                            GetBadLineReason();
                reason[1] = configfilename + ": " +
                            Printf(_("line %d: %s"), GetBadLine(), _(GetBadLineReason()));
            }
            const char *instead = N_("The default settings are used.");
            AddNotice(reason[0] + ". " + instead, reason[1] + ". " + _(instead));
            keepconfig = true;
        } else {
            Debug[3] << "No configuration read from " << configfilename << std::endl;
        }
    }
    CheckDefaultProfiles();
}

std::string InkPair::Printf(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    char *text = g_strdup_vprintf(format, args);
    va_end(args);
    std::string result = text ? text : format;
    g_free(text);
    return result;
}

void InkPair::AddNotice(const std::string &plain, const std::string &translated)
{
    Debug[1] << "Error: " << plain << std::endl;
    for (int i = 0; i < 2; ++i) {
        if (!pressnotice[i].empty())
            pressnotice[i] += "\n";
        pressnotice[i] += i ? translated : plain;
    }
}

void InkPair::CheckDefaultProfiles()
{
    // A stored profile that cannot serve would make every preview or conversion fail: for
    // this run the default one stands in (when it can), and the window or the batch run says
    // so, once for each.
    struct Role
    {
        const char *key;
        const char *active;
        int colourspace;
        const char *fallback;
        const char *instead;
    } const roles[] = {
        {"DefaultCMYKProfile", "DefaultCMYKProfileActive", IS_TYPE_CMYK, CM_PROFILE_DEFAULTPRESS,
         N_("The default press profile is used instead.")},
        {"DefaultRGBProfile", "DefaultRGBProfileActive", IS_TYPE_RGB, CM_PROFILE_BUILTINSRGB,
         N_("The built-in sRGB profile is used instead.")},
        {"DefaultGreyProfile", "DefaultGreyProfileActive", IS_TYPE_GREY, CM_PROFILE_BUILTINSGREY,
         N_("The built-in grey profile is used instead.")},
    };
    for (const Role &role : roles) {
        if (!profilemanager.GetInt(role.active))
            continue;
        char *stored = profilemanager.GetStringCopy(role.key);
        std::string name = stored ? stored : "";
        free(stored);
        if (name.empty() || name == role.fallback)
            continue;
        std::string problem = profilemanager.CheckProfile(name.c_str(), role.colourspace, false, false);
        if (problem.empty())
            continue;
        if (!profilemanager.CheckProfile(role.fallback, role.colourspace, false, false).empty()) {
            Debug[1] << "Error: " << problem << " (no default profile either)" << std::endl;
            continue;
        }
        AddNotice(problem + " " + role.instead,
                  profilemanager.CheckProfile(name.c_str(), role.colourspace, false, true) + " " +
                      _(role.instead));
        profilemanager.SetString(role.key, role.fallback);
    }
}

std::string InkPair::PressProfileNotice(bool translate) const
{
    return pressnotice[translate ? 1 : 0];
}

InkPair::~InkPair() {}

bool InkPair::SaveConfig(const char *onlysection)
{
    if (keepconfig) {
        Debug[1] << "Error: " << configfilename << " was not read; it is not written over" << std::endl;
        return false;
    }
    if (onlysection) {
        // The window's state is kept from the first run on, before any folder exists.
        gchar *folder = g_path_get_dirname(configfilename.c_str());
        g_mkdir_with_parents(folder, 0700);
        g_free(folder);
    }
    // Through a temporary file, so that a full disk cannot cost the user the old settings.
    try {
        return safe_save(configfilename.c_str(), [&](const char *temp) {
            bool written = onlysection
                               ? SaveConfigSection(configfilename.c_str(), temp, onlysection)
                               : SaveConfigFile(temp);
            if (!written)
                throw N_("Can't write the configuration file");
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
        throw N_("No image to convert");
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
        throw N_("Conversion to RGB failed - check ICC profiles.");
    return new ImageSource_CMS(source, transform);
}

ImageSource *InkPair::BuildAmounts(ImageSource *source, const DuoToneSettings &settings,
                                   TransformFactory *f)
{
    if (!source)
        throw N_("No image to convert");
    ImageSource_Lent *lent = new ImageSource_Lent(source);
    ImageSource *chain = lent;
    try {
        chain = ConvertToRGB(chain, f);
        chain = new ImageSource_HueDuoTone(chain, settings);
        // Only when a curve changes anything: without, the chain is what it always was.
        if (settings.HasCurves())
            chain = new ImageSource_InkCurves(chain, settings.GetColourCurve(),
                                              settings.GetBlackCurve());
    } catch (...) {
        // Each stage that threw left its upstream with us; the lent source is not deleted.
        delete chain;
        throw;
    }
    lent->Adopt();
    return chain;
}

ImageSource_DuoToneToCMYK *InkPair::BuildDuoTone(ImageSource *source,
                                                 const DuoToneSettings &settings,
                                                 TransformFactory *f)
{
    if (!source)
        throw N_("No image to convert");
    ImageSource_Lent *lent = new ImageSource_Lent(source);
    ImageSource *chain = lent;
    ImageSource_DuoToneToCMYK *cmyk = nullptr;
    try {
        chain = BuildAmounts(chain, settings, f);
        chain = cmyk = new ImageSource_OwnInks(chain, settings);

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

int InkPair::ProofIntent(int modeintent)
{
    int intent = profilemanager.GetInt("ProofIntent");
    if (intent < 0 || intent > 4)
        intent = modeintent;
    // Black point compensation is an intent of its own in the table: relative colorimetric's.
    if (profilemanager.GetInt("ProofBlackPointCompensation") && intent == 1)
        intent = 2;
    return intent;
}

ImageSource *InkPair::ConvertToDisplay(ImageSource *source, TransformFactory *f)
{
    if (!source)
        throw N_("No image to convert");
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
    intent = ProofIntent(intent);

    RefCountPointer<CMSTransform> transform;
    TransformFactory *use = f ? f : &factory;
    if (embedded)
        transform = use->GetTransform(CM_ROLE_DISPLAY, embedded.get(), intent);
    else
        transform = use->GetTransform(CM_ROLE_DISPLAY, int(STRIP_ALPHA(source->type)), intent);
    if (!transform)
        throw N_("Conversion to RGB failed - check ICC profiles.");
    return new ImageSource_CMS(source, transform);
}
