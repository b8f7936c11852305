// Each thread renders a strip of the result with the whole picture's scale and offset, which
// is what gdk_pixbuf_scale_simple does for all of it at once.
#include "widgets/parallelscale.h"

#include <algorithm>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{

// Below this many source pixels a second thread costs more than it saves.
const double parallel_pixels = 1e6;

int cores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return CPU_COUNT(&set);
    return int(std::max(1u, std::thread::hardware_concurrency()));
}

}

GdkPixbuf *scale_pixbuf_parallel(const GdkPixbuf *source, int width, int height,
                                 GdkInterpType interp)
{
    if (!source || width < 1 || height < 1)
        return nullptr;
    int sw = gdk_pixbuf_get_width(source), sh = gdk_pixbuf_get_height(source);
    int threads = std::min(std::min(cores(), 8), height / 16);
    if (threads < 2 || double(sw) * sh < parallel_pixels)
        return gdk_pixbuf_scale_simple(source, width, height, interp);
    GdkPixbuf *result = gdk_pixbuf_new(gdk_pixbuf_get_colorspace(source),
                                       gdk_pixbuf_get_has_alpha(source),
                                       gdk_pixbuf_get_bits_per_sample(source), width, height);
    if (!result)
        return nullptr;
    double sx = double(width) / sw, sy = double(height) / sh;
    std::vector<std::thread> strips;
    try {
        for (int k = 0; k < threads; ++k) {
            int top = height * k / threads, bottom = height * (k + 1) / threads;
            strips.emplace_back([=] {
                gdk_pixbuf_scale(source, result, 0, top, width, bottom - top, 0, 0, sx, sy,
                                 interp);
            });
        }
    } catch (...) {
        // No thread to spare: the strips not started are done here.
        for (int k = int(strips.size()); k < threads; ++k) {
            int top = height * k / threads, bottom = height * (k + 1) / threads;
            gdk_pixbuf_scale(source, result, 0, top, width, bottom - top, 0, 0, sx, sy, interp);
        }
    }
    for (std::thread &t : strips)
        t.join();
    return result;
}
