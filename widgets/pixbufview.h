// A picture view showing one of a list of pixbufs ("pages"), either scaled to fit or at a
// zoom (1/8 to 8 screen pixels per image pixel) with panning by dragging; the wheel zooms
// around the pointer and the third button switches between fit and 1:1. The main window
// shows its previews in one.
#ifndef INKPAIR_PIXBUFVIEW_H
#define INKPAIR_PIXBUFVIEW_H

#include <deque>
#include <utility>
#include <gtk/gtk.h>

G_BEGIN_DECLS

#define PIXBUFVIEW_TYPE (pixbufview_get_type())
#define PIXBUFVIEW(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), PIXBUFVIEW_TYPE, PixbufView))
#define PIXBUFVIEW_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), PIXBUFVIEW_TYPE, PixbufViewClass))
#define IS_PIXBUFVIEW(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), PIXBUFVIEW_TYPE))
#define IS_PIXBUFVIEW_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), PIXBUFVIEW_TYPE))

struct PixbufView
{
    GtkWidget widget;
    GdkPixbuf *scaled;      // the fitted picture, rebuilt lazily
    guchar refresh;         // scaled must be rebuilt before the next fit-mode draw
    guchar scaletofit;      // 1 fit mode, 0 full-size mode
    gint xoffset, yoffset;  // pan position in image pixels, full-size mode
    gint dragging;
    gint prev_x, prev_y;    // last pointer position while dragging, window coordinates
    gint currentpage;
    gint mouse_x, mouse_y;  // pointer position in image pixels
    std::deque<GdkPixbuf *> *pages; // each an owned reference or null
    gdouble zoom;           // screen pixels per image pixel when not fitting
    gchar *emptytext;       // drawn when the current page has no pixbuf; owned, may be null
    gboolean mouse_inside;  // the pointer is over the picture, not its margin or elsewhere
    gchar *label;           // drawn over the picture's top left corner; owned, may be null
    // Per page, the size of the image its pixbuf shows when the pixbuf is a reduced picture
    // of it; (0, 0) when the pixbuf is the image itself.
    std::deque<std::pair<gint, gint> > *imagesizes;
};

struct PixbufViewClass
{
    GtkWidgetClass parent_class;
    void (*changed)(PixbufView *view);
    void (*mousemove)(PixbufView *view);
    void (*zoomed)(PixbufView *view);
};

GType pixbufview_get_type();
GtkWidget *pixbufview_new(GdkPixbuf *pixbuf, gboolean scaletofit);
void pixbufview_set_page(PixbufView *view, GdkPixbuf *pixbuf, int page);
// The pixbuf as a picture of an image of width x height pixels (a reduced one, or a coarse
// one to be enlarged): zoom, fitting, panning and the pointer's position are in that
// image's pixels, and the pixbuf is drawn scaled to it. At 100 % only a pixbuf of the
// image's own size shows it pixel for pixel.
void pixbufview_set_page_of_size(PixbufView *view, GdkPixbuf *pixbuf, int page, int width,
                                 int height);
// The image size of a page (its pixbuf's own unless set above); false without a pixbuf.
gboolean pixbufview_get_page_size(PixbufView *view, int page, gint *width, gint *height);
// The size at which an image of width x height pixels would be drawn now, at most that size
// (fit mode, or the zoom); the image's own size while the view has no room yet. A picture
// made at this size is drawn without scaling.
void pixbufview_get_shown_size(PixbufView *view, gint width, gint height, gint *shownwidth,
                               gint *shownheight);
void pixbufview_add_page(PixbufView *view, GdkPixbuf *pixbuf);
void pixbufview_set_current_page(PixbufView *view, int page);
GdkPixbuf *pixbufview_get_page(PixbufView *view, int page);
void pixbufview_refresh(PixbufView *view);

gint pixbufview_get_xoffset(PixbufView *view);
gint pixbufview_get_yoffset(PixbufView *view);
// Redraws and reports through "changed"; drawing keeps the offsets inside the picture.
void pixbufview_set_offset(PixbufView *view, gint xoffset, gint yoffset);
// The current page's size on screen: fitted in fit mode, else at the zoom; 0 x 0 without one.
void pixbufview_get_picture_size(PixbufView *view, gint *width, gint *height);
gboolean pixbufview_get_scale_to_fit(PixbufView *view);
void pixbufview_set_scale_to_fit(PixbufView *view, gboolean scaletofit);
gint pixbufview_get_mouse_x(PixbufView *view);
gint pixbufview_get_mouse_y(PixbufView *view);

// The zoom steps, smallest first, and their count.
extern const double pixbufview_zoom_steps[];
extern const int pixbufview_zoom_step_count;
// The scale the current page is drawn at: the fitted one in fit mode. 0 without a pixbuf
// in fit mode.
gdouble pixbufview_get_zoom(PixbufView *view);
// Leaves fit mode and draws at the zoom (limited to the steps' range), keeping the picture
// point under the window point (x, y) where it is; a negative x means the window's centre.
// "zoomed" reports it.
void pixbufview_set_zoom(PixbufView *view, gdouble zoom, gint x, gint y);
// The next zoom step above (direction > 0) or below the current scale, around (x, y) as
// above; at either end of the steps the scale stays.
void pixbufview_zoom_step(PixbufView *view, int direction, gint x, gint y);
void pixbufview_zoom_fit(PixbufView *view);
// Whether the pointer was over the picture itself at the last "mousemove" (the position
// above is then clamped into the picture).
gboolean pixbufview_get_mouse_inside(PixbufView *view);
// The text drawn in the middle of a view whose current page has no picture.
void pixbufview_set_empty_text(PixbufView *view, const char *text);
// A short text over the top left corner of the view (what is shown), or none.
void pixbufview_set_label(PixbufView *view, const char *text);
const char *pixbufview_get_label(PixbufView *view);

G_END_DECLS

#endif
