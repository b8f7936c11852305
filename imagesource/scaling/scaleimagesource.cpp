// Filter selection: Downsample for reductions, Bilinear for modest and LanczosSinc for
// large enlargements, unless a method is asked for.
#include "imagesource/scaling/scaleimagesource.h"

#include "imagesource/scaling/imagesource_bilinear.h"
#include "imagesource/scaling/imagesource_downsample.h"
#include "imagesource/scaling/imagesource_lanczossinc.h"
#include "imagesource/scaling/imagesource_scale.h"
#include "imagesource/scaling/scalingchecks.h"
#include "support/i18n.h"

// The entry with null texts keeps the later ones at their index; code that lists the table has to
// test for null.
const ScalingMethodDescription ScalingMethods[IS_SCALING_MAX] = {
    {N_("Automatic"), N_("Selects a scaling algorithm based on scale factor")},
    {N_("Fast"), N_("Very fast scaling with no interpolation")},
    {N_("Bilinear"), N_("An interpolation filter with mediocre speed and quality")},
    {N_("LanczosSinc"), N_("Slow but very high quality interpolation filter")},
    {nullptr, nullptr},
    {N_("Downsample"), N_("High quality filter for reductions only")}
};

// Gives 2 * 6 + 1 = 13 taps for each output sample.
static const int LANCZOS_WINDOW = 6;

// Called once per direction, so the two can differ: 100 x 100 to 300 x 50 takes LanczosSinc across
// and Downsample down. -1 means the direction needs no filter, even when a method was asked for.
int ChooseScalingMethod(int sourcesize, int targetsize, int method)
{
    if (targetsize == sourcesize)
        return -1;
    if (method != IS_SCALING_AUTOMATIC) {
        // Only Downsample reduces well; Fast is kept for reductions because it is cheap.
        if (method == IS_SCALING_FAST || targetsize > sourcesize)
            return method;
        // Reached only for reductions, where a request for Bilinear or LanczosSinc is replaced.
        return IS_SCALING_DOWNSAMPLE;
    }
    double ratio = double(targetsize) / double(sourcesize);
    // Exactly 2.5 still counts as modest: 100 to 250 is Bilinear, 100 to 251 is LanczosSinc.
    if (ratio > 2.5)
        return IS_SCALING_LANCZOSSINC;
    if (ratio > 1.0)
        return IS_SCALING_BILINEAR;
    return IS_SCALING_DOWNSAMPLE;
}

// Has to list the same methods as the switches in ScaleImageSource. Any other value, -1 among
// them, leaves that direction as it is, so its size is not checked.
static bool builds_filter(int choice)
{
    return choice == IS_SCALING_FAST || choice == IS_SCALING_BILINEAR
        || choice == IS_SCALING_LANCZOSSINC || choice == IS_SCALING_DOWNSAMPLE;
}

// Gives the horizontal filters' ReleaseUpstream functions one pointer type. The cast is right only
// for a filter created as that class, so each case below sets detach beside its own new.
template <class Filter> static void release_upstream(ImageSource *filter)
{
    static_cast<Filter *>(filter)->ReleaseUpstream();
}

// The result owns the chain: deleting the vertical filter deletes the horizontal one, which
// deletes source. When neither direction changes, source itself comes back, so the caller must not
// delete both.
ImageSource *ScaleImageSource(ImageSource *source, int width, int height, int method)
{
    if (!source)
        throw N_("ScaleImageSource: no source image!");
    int hchoice = ChooseScalingMethod(source->width, width, method);
    int vchoice = ChooseScalingMethod(source->height, height, method);
    // Checked up front so that a bad size fails before anything is wrapped round source.
    if (builds_filter(hchoice))
        scaling_check_sizes(source->width, width);
    if (builds_filter(vchoice))
        scaling_check_sizes(source->height, height);

    ImageSource *result = source;
    // Stays null when no horizontal filter is made; result is then source itself, which the
    // handler below must not delete.
    void (*detach)(ImageSource *) = nullptr;
    // Outside the try block because a horizontal constructor that throws has not taken source
    // over, so there is nothing to unwrap.
    switch (hchoice) {
        case IS_SCALING_FAST:
            result = new ImageSource_HScale(source, width);
            detach = release_upstream<ImageSource_HScale>;
            break;
        case IS_SCALING_BILINEAR:
            result = new ImageSource_HBilinear(source, width);
            detach = release_upstream<ImageSource_HBilinear>;
            break;
        case IS_SCALING_LANCZOSSINC:
            result = new ImageSource_HLanczosSinc(source, width, LANCZOS_WINDOW);
            detach = release_upstream<ImageSource_HLanczosSinc>;
            break;
        case IS_SCALING_DOWNSAMPLE:
            result = new ImageSource_HDownsample(source, width);
            detach = release_upstream<ImageSource_HDownsample>;
            break;
        default:
            break;
    }
    try {
        // The vertical filter goes on top and reads rows already brought to the new width.
        switch (vchoice) {
            case IS_SCALING_FAST:
                return new ImageSource_VScale(result, height);
            case IS_SCALING_BILINEAR:
                return new ImageSource_VBilinear(result, height);
            case IS_SCALING_LANCZOSSINC:
                return new ImageSource_VLanczosSinc(result, height, LANCZOS_WINDOW);
            case IS_SCALING_DOWNSAMPLE:
                return new ImageSource_VDownsample(result, height);
            default:
                return result;
        }
    } catch (...) {
        // Only an allocation can fail here; unwrap the horizontal filter so that source
        // goes back to the caller untouched, as with any failed construction.
        if (detach) {
            // Must come before the delete, or the filter's destructor would take source with it.
            detach(result);
            delete result;
        }
        throw;
    }
}
