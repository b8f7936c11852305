// A picture view showing one of a list of pixbufs ("pages"), either scaled to fit or at
// one image pixel per screen pixel with panning; the third button switches between them.
// The main window shows its previews in one.
#ifndef INKPAIR_PIXBUFVIEW_H
#define INKPAIR_PIXBUFVIEW_H

#include <deque>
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
};

struct PixbufViewClass
{
    GtkWidgetClass parent_class;
    void (*changed)(PixbufView *view);
    void (*mousemove)(PixbufView *view);
};

GType pixbufview_get_type();
GtkWidget *pixbufview_new(GdkPixbuf *pixbuf, gboolean scaletofit);
void pixbufview_set_page(PixbufView *view, GdkPixbuf *pixbuf, int page);
void pixbufview_add_page(PixbufView *view, GdkPixbuf *pixbuf);
void pixbufview_set_current_page(PixbufView *view, int page);
GdkPixbuf *pixbufview_get_page(PixbufView *view, int page);
void pixbufview_refresh(PixbufView *view);

gint pixbufview_get_xoffset(PixbufView *view);
gint pixbufview_get_yoffset(PixbufView *view);
void pixbufview_set_offset(PixbufView *view, gint xoffset, gint yoffset);
gboolean pixbufview_get_scale_to_fit(PixbufView *view);
void pixbufview_set_scale_to_fit(PixbufView *view, gboolean scaletofit);
gint pixbufview_get_mouse_x(PixbufView *view);
gint pixbufview_get_mouse_y(PixbufView *view);

G_END_DECLS

#endif
