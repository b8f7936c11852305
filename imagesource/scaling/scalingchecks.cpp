#include "imagesource/scaling/scalingchecks.h"

#include "support/i18n.h"

void scaling_check_sizes(int sourcesize, int targetsize)
{
    // A zero target would never finish the downsampling walk; a zero source has no pixel
    // to read.
    if (sourcesize < 1 || targetsize < 1)
        throw N_("Can't scale an image to or from a size of less than one pixel!");
}
