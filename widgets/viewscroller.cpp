// The view's scroll bars. The scroller lays out the view and the bars itself, as a scrolled
// window does: whether a bar is needed depends on the scroller's whole allocation alone, so a
// bar taking room from the other axis can never make the two flicker. The bars' adjustments
// follow the view's "changed" (panning) and "zoomed" (scale, page) and the allocation; moving
// a bar sets the view's pan offset.
#include "widgets/viewscroller.h"

#include <cmath>
#include "widgets/pixbufview.h"

static GtkBinClass *parent_class = nullptr;

static void viewscroller_class_init(gpointer g_class, gpointer);
static void viewscroller_init(GTypeInstance *instance, gpointer);

GType viewscroller_get_type()
{
    static GType type = 0;
    if (!type)
    {
        static const GTypeInfo info =
        {
            sizeof(ViewScrollerClass),
            nullptr, nullptr,
            viewscroller_class_init,
            nullptr, nullptr,
            sizeof(ViewScroller),
            0,
            viewscroller_init,
            nullptr
        };
        type = g_type_register_static(GTK_TYPE_BIN, "ViewScroller", &info, GTypeFlags(0));
    }
    return type;
}

static PixbufView *child_view(ViewScroller *scroller)
{
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(scroller));
    return child && IS_PIXBUFVIEW(child) ? PIXBUFVIEW(child) : nullptr;
}

// Which bars a w x h scroller needs: one bar's thickness can make the other axis overflow.
// A fitted picture never needs one.
static void needed_bars(ViewScroller *scroller, int w, int h, gboolean &horizontal,
                        gboolean &vertical)
{
    horizontal = vertical = FALSE;
    PixbufView *view = child_view(scroller);
    if (!view || !scroller->hbar || pixbufview_get_scale_to_fit(view))
        return;
    gint pw, ph;
    pixbufview_get_picture_size(view, &pw, &ph);
    GtkRequisition hr, vr;
    gtk_widget_get_child_requisition(scroller->hbar, &hr);
    gtk_widget_get_child_requisition(scroller->vbar, &vr);
    horizontal = pw > w;
    vertical = ph > h;
    if (horizontal && !vertical)
        vertical = ph > h - hr.height;
    if (vertical && !horizontal)
        horizontal = pw > w - vr.width;
}

// A picture that fits an axis is centred there, and the axis' (hidden) bar spans it whole.
static void set_axis(GtkAdjustment *adjustment, int picture, int window, int offset)
{
    window = MAX(window, 1);
    double value = picture > window ? CLAMP(offset, 0, picture - window) : 0;
    gtk_adjustment_configure(adjustment, value, 0, MAX(picture, window), MAX(window / 10, 1),
                             MAX(window - window / 10, 1), window);
}

static void sync_bars(ViewScroller *scroller)
{
    PixbufView *view = child_view(scroller);
    if (!view || !scroller->hbar)
        return;
    GtkWidget *widget = GTK_WIDGET(scroller);
    gboolean horizontal, vertical;
    needed_bars(scroller, widget->allocation.width, widget->allocation.height, horizontal,
                vertical);
    if (horizontal != gtk_widget_get_visible(scroller->hbar)
        || vertical != gtk_widget_get_visible(scroller->vbar))
        gtk_widget_queue_resize(widget);
    gint pw, ph;
    pixbufview_get_picture_size(view, &pw, &ph);
    GtkAllocation shown = GTK_WIDGET(view)->allocation;
    scroller->syncing = TRUE;
    set_axis(gtk_range_get_adjustment(GTK_RANGE(scroller->hbar)), pw, shown.width,
             pixbufview_get_xoffset(view));
    set_axis(gtk_range_get_adjustment(GTK_RANGE(scroller->vbar)), ph, shown.height,
             pixbufview_get_yoffset(view));
    scroller->syncing = FALSE;
}

static void view_changed(GtkWidget *, gpointer data)
{
    sync_bars(VIEWSCROLLER(data));
}

static void bar_moved(GtkAdjustment *adjustment, gpointer data)
{
    ViewScroller *scroller = VIEWSCROLLER(data);
    PixbufView *view = child_view(scroller);
    if (scroller->syncing || !view || !scroller->hbar)
        return;
    gint x = pixbufview_get_xoffset(view), y = pixbufview_get_yoffset(view);
    gint value = gint(floor(gtk_adjustment_get_value(adjustment) + 0.5));
    if (adjustment == gtk_range_get_adjustment(GTK_RANGE(scroller->hbar)))
        x = value;
    else
        y = value;
    pixbufview_set_offset(view, x, y);
}

static void show_bar(GtkWidget *bar, gboolean shown)
{
    if (shown && !gtk_widget_get_visible(bar))
        gtk_widget_show(bar);
    else if (!shown && gtk_widget_get_visible(bar))
        gtk_widget_hide(bar);
}

// Room for both bars at all times, so their coming and going never asks the window to grow.
static void viewscroller_size_request(GtkWidget *widget, GtkRequisition *requisition)
{
    ViewScroller *scroller = VIEWSCROLLER(widget);
    GtkRequisition view = { 0, 0 }, hr = { 0, 0 }, vr = { 0, 0 };
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
    if (child)
        gtk_widget_size_request(child, &view);
    if (scroller->hbar)
    {
        gtk_widget_size_request(scroller->hbar, &hr);
        gtk_widget_size_request(scroller->vbar, &vr);
    }
    requisition->width = view.width + vr.width;
    requisition->height = view.height + hr.height;
}

static void viewscroller_size_allocate(GtkWidget *widget, GtkAllocation *allocation)
{
    ViewScroller *scroller = VIEWSCROLLER(widget);
    gboolean resized = widget->allocation.width != allocation->width
        || widget->allocation.height != allocation->height;
    widget->allocation = *allocation;
    GtkWidget *child = gtk_bin_get_child(GTK_BIN(widget));
    if (!child || !scroller->hbar)
        return;
    gboolean horizontal, vertical;
    needed_bars(scroller, allocation->width, allocation->height, horizontal, vertical);
    show_bar(scroller->hbar, horizontal);
    show_bar(scroller->vbar, vertical);
    GtkRequisition hr, vr;
    gtk_widget_get_child_requisition(scroller->hbar, &hr);
    gtk_widget_get_child_requisition(scroller->vbar, &vr);
    GtkAllocation view = *allocation;
    view.width = MAX(allocation->width - (vertical ? vr.width : 0), 1);
    view.height = MAX(allocation->height - (horizontal ? hr.height : 0), 1);
    // Bars that come or go with a zoom or a new page keep the picture point at the view's
    // centre where the zoom put it; a resized window keeps the top left, as without bars.
    PixbufView *pv = child_view(scroller);
    int dw = child->allocation.width - view.width, dh = child->allocation.height - view.height;
    if (pv && !resized && (dw || dh) && !pixbufview_get_scale_to_fit(pv))
        pixbufview_set_offset(pv, pixbufview_get_xoffset(pv) + dw / 2,
                              pixbufview_get_yoffset(pv) + dh / 2);
    gtk_widget_size_allocate(child, &view);
    if (horizontal)
    {
        GtkAllocation bar = { view.x, view.y + view.height, view.width, hr.height };
        gtk_widget_size_allocate(scroller->hbar, &bar);
    }
    if (vertical)
    {
        GtkAllocation bar = { view.x + view.width, view.y, vr.width, view.height };
        gtk_widget_size_allocate(scroller->vbar, &bar);
    }
    sync_bars(scroller);
}

static void viewscroller_forall(GtkContainer *container, gboolean include_internals,
                                GtkCallback callback, gpointer data)
{
    GTK_CONTAINER_CLASS(parent_class)->forall(container, include_internals, callback, data);
    ViewScroller *scroller = VIEWSCROLLER(container);
    if (include_internals && scroller->hbar)
    {
        GtkWidget *vbar = scroller->vbar;
        callback(scroller->hbar, data);
        callback(vbar, data);
    }
}

// The bars are internal children: the container's own destroy reaches only the view.
static void viewscroller_destroy(GtkObject *object)
{
    ViewScroller *scroller = VIEWSCROLLER(object);
    GtkWidget *bars[] = { scroller->hbar, scroller->vbar };
    scroller->hbar = scroller->vbar = nullptr;
    for (GtkWidget *bar : bars)
        if (bar)
            gtk_widget_unparent(bar);
    GTK_OBJECT_CLASS(parent_class)->destroy(object);
}

static void viewscroller_class_init(gpointer g_class, gpointer)
{
    ViewScrollerClass *klass = static_cast<ViewScrollerClass *>(g_class);
    parent_class = GTK_BIN_CLASS(g_type_class_peek_parent(klass));
    GTK_OBJECT_CLASS(klass)->destroy = viewscroller_destroy;
    GTK_WIDGET_CLASS(klass)->size_request = viewscroller_size_request;
    GTK_WIDGET_CLASS(klass)->size_allocate = viewscroller_size_allocate;
    GTK_CONTAINER_CLASS(klass)->forall = viewscroller_forall;
}

static void viewscroller_init(GTypeInstance *instance, gpointer)
{
    ViewScroller *scroller = reinterpret_cast<ViewScroller *>(instance);
    scroller->syncing = FALSE;
    scroller->hbar = gtk_hscrollbar_new(nullptr);
    scroller->vbar = gtk_vscrollbar_new(nullptr);
    for (GtkWidget *bar : { scroller->hbar, scroller->vbar })
    {
        gtk_widget_set_parent(bar, GTK_WIDGET(scroller));
        g_signal_connect(G_OBJECT(gtk_range_get_adjustment(GTK_RANGE(bar))), "value-changed",
                         G_CALLBACK(bar_moved), scroller);
    }
}

GtkWidget *viewscroller_new(GtkWidget *view)
{
    g_return_val_if_fail(IS_PIXBUFVIEW(view), nullptr);
    ViewScroller *scroller = VIEWSCROLLER(g_object_new(viewscroller_get_type(), nullptr));
    gtk_container_add(GTK_CONTAINER(scroller), view);
    gtk_widget_show(view);
    // Tied to the scroller's life: the view may outlive it.
    g_signal_connect_object(G_OBJECT(view), "changed", G_CALLBACK(view_changed), scroller,
                            GConnectFlags(0));
    g_signal_connect_object(G_OBJECT(view), "zoomed", G_CALLBACK(view_changed), scroller,
                            GConnectFlags(0));
    return GTK_WIDGET(scroller);
}

GtkAdjustment *viewscroller_get_hadjustment(ViewScroller *scroller)
{
    g_return_val_if_fail(IS_VIEWSCROLLER(scroller), nullptr);
    return scroller->hbar ? gtk_range_get_adjustment(GTK_RANGE(scroller->hbar)) : nullptr;
}

GtkAdjustment *viewscroller_get_vadjustment(ViewScroller *scroller)
{
    g_return_val_if_fail(IS_VIEWSCROLLER(scroller), nullptr);
    return scroller->vbar ? gtk_range_get_adjustment(GTK_RANGE(scroller->vbar)) : nullptr;
}

GtkWidget *viewscroller_get_hscrollbar(ViewScroller *scroller)
{
    g_return_val_if_fail(IS_VIEWSCROLLER(scroller), nullptr);
    return scroller->hbar;
}

GtkWidget *viewscroller_get_vscrollbar(ViewScroller *scroller)
{
    g_return_val_if_fail(IS_VIEWSCROLLER(scroller), nullptr);
    return scroller->vbar;
}
