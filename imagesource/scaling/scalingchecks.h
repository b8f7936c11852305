// The size check every resizing filter makes on construction; apart from the filter choice
// so that the filters do not include the chooser that builds them.
#ifndef INKPAIR_SCALINGCHECKS_H
#define INKPAIR_SCALINGCHECKS_H

// Throws unless both sizes are at least one pixel.
void scaling_check_sizes(int sourcesize, int targetsize);

#endif
