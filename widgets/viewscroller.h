// A PixbufView with a horizontal and a vertical scroll bar, each shown only while the picture
// on screen is wider or taller than the view. The bars show the visible part's place and size
// and pan the view when moved; panning, zooming and resizing the view move them.
#ifndef INKPAIR_VIEWSCROLLER_H
#define INKPAIR_VIEWSCROLLER_H

#include <gtk/gtk.h>

G_BEGIN_DECLS

#define VIEWSCROLLER_TYPE (viewscroller_get_type())
#define VIEWSCROLLER(obj) (G_TYPE_CHECK_INSTANCE_CAST((obj), VIEWSCROLLER_TYPE, ViewScroller))
#define VIEWSCROLLER_CLASS(klass) (G_TYPE_CHECK_CLASS_CAST((klass), VIEWSCROLLER_TYPE, ViewScrollerClass))
#define IS_VIEWSCROLLER(obj) (G_TYPE_CHECK_INSTANCE_TYPE((obj), VIEWSCROLLER_TYPE))
#define IS_VIEWSCROLLER_CLASS(klass) (G_TYPE_CHECK_CLASS_TYPE((klass), VIEWSCROLLER_TYPE))

struct ViewScroller
{
    GtkBin bin;              // the view is the child
    GtkWidget *hbar, *vbar;  // internal children, null once destroyed
    gboolean syncing;        // the bars are being set from the view, not moved by the user
};

struct ViewScrollerClass
{
    GtkBinClass parent_class;
};

GType viewscroller_get_type();
// Holds view (a PixbufView, shown here) with the bars; the caller shows the scroller.
GtkWidget *viewscroller_new(GtkWidget *view);
// The bars' adjustments: value the left or top edge shown, page_size the view's width or
// height, upper the picture's, all in screen pixels.
GtkAdjustment *viewscroller_get_hadjustment(ViewScroller *scroller);
GtkAdjustment *viewscroller_get_vadjustment(ViewScroller *scroller);
GtkWidget *viewscroller_get_hscrollbar(ViewScroller *scroller);
GtkWidget *viewscroller_get_vscrollbar(ViewScroller *scroller);

G_END_DECLS

#endif
