// The picture view: pages of pixbufs shown fitted (scaled once per change and kept) or 1:1
// with panning by dragging. Reports pan and mode changes through "changed" and pointer
// movement through "mousemove"; the main window decides what they mean.
#include "widgets/pixbufview.h"

#include "support/debug.h"
#include "widgets/parallelscale.h"

enum
{
    CHANGED_SIGNAL,
    MOUSEMOVE_SIGNAL,
    LAST_SIGNAL
};

static guint pixbufview_signals[LAST_SIGNAL] = { 0 };
static GtkWidgetClass *parent_class = nullptr;

static void pixbufview_class_init(gpointer g_class, gpointer);
static void pixbufview_init(GTypeInstance *instance, gpointer);

GType pixbufview_get_type()
{
    static GType type = 0;
    if (!type)
    {
        static const GTypeInfo info =
        {
            sizeof(PixbufViewClass),
            nullptr, nullptr,
            pixbufview_class_init,
            nullptr, nullptr,
            sizeof(PixbufView),
            0,
            pixbufview_init,
            nullptr
        };
        type = g_type_register_static(GTK_TYPE_WIDGET, "PixbufView", &info, GTypeFlags(0));
    }
    return type;
}

// The size at which a pw x ph picture fits a w x h window; never below one pixel, as an
// allocation can be tiny while a window is being laid out. 64-bit products: a very wide or
// tall picture would overflow them in int.
static void fit_size(int w, int h, int pw, int ph, int &fw, int &fh)
{
    gint64 width = (gint64(h) * pw) / ph;
    gint64 height = h;
    if (width > w)
    {
        width = w;
        height = (gint64(w) * ph) / pw;
    }
    fw = int(width);
    fh = int(height);
    if (fw < 1)
        fw = 1;
    if (fh < 1)
        fh = 1;
}

static GdkPixbuf *current_pixbuf(PixbufView *view)
{
    return pixbufview_get_page(view, view->currentpage);
}

static void drop_scaled(PixbufView *view)
{
    if (view->scaled)
        g_object_unref(G_OBJECT(view->scaled));
    view->scaled = nullptr;
}

static void pixbufview_destroy(GtkObject *object)
{
    if (GTK_OBJECT_CLASS(parent_class)->destroy)
        GTK_OBJECT_CLASS(parent_class)->destroy(object);

    // destroy may run more than once; the second run finds nothing left to release.
    PixbufView *view = PIXBUFVIEW(object);
    drop_scaled(view);
    if (view->pages)
    {
        for (GdkPixbuf *pb : *view->pages)
        {
            if (pb)
                g_object_unref(G_OBJECT(pb));
        }
        view->pages->clear();
    }
}

static void pixbufview_finalize(GObject *object)
{
    PixbufView *view = PIXBUFVIEW(object);
    delete view->pages;
    view->pages = nullptr;
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void pixbufview_realize(GtkWidget *widget)
{
    g_return_if_fail(widget != NULL);
    g_return_if_fail(IS_PIXBUFVIEW (widget));

    GTK_WIDGET_SET_FLAGS(widget, GTK_REALIZED);

    GdkWindowAttr attributes;
    attributes.x = widget->allocation.x;
    attributes.y = widget->allocation.y;
    attributes.width = widget->allocation.width;
    attributes.height = widget->allocation.height;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK
        | GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK
        | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK;
    attributes.visual = gtk_widget_get_visual(widget);
    attributes.colormap = gtk_widget_get_colormap(widget);
    gint mask = GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_COLORMAP;

    widget->window = gdk_window_new(widget->parent->window, &attributes, mask);
    widget->style = gtk_style_attach(widget->style, widget->window);
    gdk_window_set_user_data(widget->window, widget);
    gtk_style_set_background(widget->style, widget->window, GTK_STATE_ACTIVE);
}

static void pixbufview_size_request(GtkWidget *widget, GtkRequisition *requisition)
{
    (void)widget;
    requisition->width = 128;
    requisition->height = 128;
}

static void pixbufview_size_allocate(GtkWidget *widget, GtkAllocation *allocation)
{
    g_return_if_fail(widget != NULL);
    g_return_if_fail(IS_PIXBUFVIEW (widget));
    g_return_if_fail(allocation != NULL);

    widget->allocation = *allocation;
    if (GTK_WIDGET_REALIZED(widget))
    {
        gdk_window_move_resize(widget->window, allocation->x, allocation->y,
                               allocation->width, allocation->height);
        PIXBUFVIEW(widget)->refresh = 1;
    }
}

static void draw_fitted(PixbufView *view, int w, int h)
{
    GtkWidget *widget = GTK_WIDGET(view);
    if (view->refresh)
    {
        drop_scaled(view);
        GdkPixbuf *pb = current_pixbuf(view);
        if (pb)
        {
            int fw, fh;
            fit_size(w, h, gdk_pixbuf_get_width(pb), gdk_pixbuf_get_height(pb), fw, fh);
            view->scaled = scale_pixbuf_parallel(pb, fw, fh, GDK_INTERP_BILINEAR);
        }
        view->refresh = 0;
    }
    if (view->scaled)
    {
        int sw = gdk_pixbuf_get_width(view->scaled);
        int sh = gdk_pixbuf_get_height(view->scaled);
        gdk_draw_pixbuf(widget->window, nullptr, view->scaled, 0, 0, (w - sw) / 2, (h - sh) / 2,
                        sw, sh, GDK_RGB_DITHER_NONE, 0, 0);
    }
}

// One axis of the 1:1 view: a picture smaller than the window is centred, a larger one is
// shown from the pan offset, which is kept within the picture here.
static void place_axis(int window, int picture, gint &offset, int &src, int &dest)
{
    if (picture < window)
    {
        dest = (window - picture) / 2;
        src = 0;
        return;
    }
    if (offset < 0)
        offset = 0;
    if (picture < window + offset)
        offset = picture - window;
    src = offset;
    dest = 0;
}

static void draw_fullsize(PixbufView *view, int w, int h)
{
    GtkWidget *widget = GTK_WIDGET(view);
    GdkPixbuf *pb = current_pixbuf(view);
    if (!pb)
        return;
    int pw = gdk_pixbuf_get_width(pb);
    int ph = gdk_pixbuf_get_height(pb);
    int srcx, srcy, destx, desty;
    place_axis(w, pw, view->xoffset, srcx, destx);
    place_axis(h, ph, view->yoffset, srcy, desty);
    int dw = MIN(pw - srcx, w - destx);
    int dh = MIN(ph - srcy, h - desty);
    if (dw > 0 && dh > 0)
        gdk_draw_pixbuf(widget->window, nullptr, pb, srcx, srcy, destx, desty, dw, dh,
                        GDK_RGB_DITHER_NONE, 0, 0);
}

static gboolean pixbufview_expose(GtkWidget *widget, GdkEventExpose *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW (widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);

    if (event->count > 0)
        return FALSE;

    PixbufView *view = PIXBUFVIEW(widget);
    int w = widget->allocation.width;
    int h = widget->allocation.height;
    gdk_draw_rectangle(widget->window, widget->style->bg_gc[GTK_WIDGET_STATE(widget)], TRUE,
                       0, 0, w, h);
    if (view->scaletofit)
        draw_fitted(view, w, h);
    else
        draw_fullsize(view, w, h);
    return FALSE;
}

static gboolean pixbufview_button_press(GtkWidget *widget, GdkEventButton *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW(widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);

    PixbufView *view = PIXBUFVIEW(widget);
    if (event->button == 1)
    {
        view->dragging = TRUE;
        view->prev_x = gint(event->x);
        view->prev_y = gint(event->y);
        gtk_grab_add(widget);
    }
    return FALSE;
}

static gboolean pixbufview_button_release(GtkWidget *widget, GdkEventButton *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW (widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);

    PixbufView *view = PIXBUFVIEW(widget);
    switch (event->button)
    {
        case 1:
            view->dragging = FALSE;
            gtk_grab_remove(widget);
            break;
        case 3:
        {
            view->scaletofit = !view->scaletofit;
            GdkPixbuf *pb = current_pixbuf(view);
            if (pb)
            {
                int w = widget->allocation.width;
                int h = widget->allocation.height;
                int pw = gdk_pixbuf_get_width(pb);
                int ph = gdk_pixbuf_get_height(pb);
                int fw, fh;
                fit_size(w, h, pw, ph, fw, fh);
                gint mx, my;
                GdkModifierType mods;
                gdk_window_get_pointer(widget->window, &mx, &my, &mods);
                // Centre the image point that was under the pointer in the fitted picture.
                if (pw > w)
                    view->xoffset = gint((gint64(mx - (w - fw) / 2) * pw) / fw - w / 2);
                if (ph > h)
                    view->yoffset = gint((gint64(my - (h - fh) / 2) * ph) / fh - h / 2);
            }
            gtk_widget_queue_draw(widget);
            break;
        }
        default:
            break;
    }
    g_signal_emit(G_OBJECT(widget), pixbufview_signals[CHANGED_SIGNAL], 0);
    return FALSE;
}

static gboolean pixbufview_motion_notify(GtkWidget *widget, GdkEventMotion *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW(widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);

    PixbufView *view = PIXBUFVIEW(widget);
    // Motion events are hints: reading the pointer asks for the next one.
    gint mx, my;
    GdkModifierType mods;
    gdk_window_get_pointer(widget->window, &mx, &my, &mods);

    if (!view->dragging || view->scaletofit)
    {
        GdkPixbuf *pb = current_pixbuf(view);
        if (!pb)
            return FALSE;
        int w = widget->allocation.width;
        int h = widget->allocation.height;
        int pw = gdk_pixbuf_get_width(pb);
        int ph = gdk_pixbuf_get_height(pb);
        gint64 x, y;
        if (view->scaletofit)
        {
            int fw, fh;
            fit_size(w, h, pw, ph, fw, fh);
            x = (gint64(mx - (w - fw) / 2) * pw) / fw;
            y = (gint64(my - (h - fh) / 2) * ph) / fh;
        }
        else
        {
            // On an axis the picture does not fill, it is centred and not panned.
            x = pw < w ? mx - (w - pw) / 2 : mx + view->xoffset;
            y = ph < h ? my - (h - ph) / 2 : my + view->yoffset;
        }
        view->mouse_x = gint(CLAMP(x, 0, pw - 1));
        view->mouse_y = gint(CLAMP(y, 0, ph - 1));
    }
    else
    {
        // Dragging right moves the view left; the upper limit is applied when drawing.
        view->xoffset -= mx - view->prev_x;
        view->yoffset -= my - view->prev_y;
        view->prev_x = mx;
        view->prev_y = my;
        if (view->xoffset < 0)
            view->xoffset = 0;
        if (view->yoffset < 0)
            view->yoffset = 0;
        gtk_widget_queue_draw(widget);
        g_signal_emit(G_OBJECT(widget), pixbufview_signals[CHANGED_SIGNAL], 0);
    }
    g_signal_emit(G_OBJECT(widget), pixbufview_signals[MOUSEMOVE_SIGNAL], 0);
    return FALSE;
}

static void pixbufview_class_init(gpointer g_class, gpointer)
{
    PixbufViewClass *klass = static_cast<PixbufViewClass *>(g_class);
    parent_class = GTK_WIDGET_CLASS(g_type_class_peek_parent(klass));

    GObjectClass *gobject_class = G_OBJECT_CLASS(klass);
    GtkObjectClass *object_class = GTK_OBJECT_CLASS(klass);
    GtkWidgetClass *widget_class = GTK_WIDGET_CLASS(klass);

    gobject_class->finalize = pixbufview_finalize;
    object_class->destroy = pixbufview_destroy;
    widget_class->realize = pixbufview_realize;
    widget_class->expose_event = pixbufview_expose;
    widget_class->size_request = pixbufview_size_request;
    widget_class->size_allocate = pixbufview_size_allocate;
    widget_class->button_press_event = pixbufview_button_press;
    widget_class->button_release_event = pixbufview_button_release;
    widget_class->motion_notify_event = pixbufview_motion_notify;

    pixbufview_signals[CHANGED_SIGNAL] =
        g_signal_new("changed", G_TYPE_FROM_CLASS(klass),
                     GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION),
                     G_STRUCT_OFFSET(PixbufViewClass, changed), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    pixbufview_signals[MOUSEMOVE_SIGNAL] =
        g_signal_new("mousemove", G_TYPE_FROM_CLASS(klass),
                     GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION),
                     G_STRUCT_OFFSET(PixbufViewClass, mousemove), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    klass->changed = nullptr;
    klass->mousemove = nullptr;
}

static void pixbufview_init(GTypeInstance *instance, gpointer)
{
    PixbufView *view = reinterpret_cast<PixbufView *>(instance);
    view->scaled = nullptr;
    view->refresh = 0;
    view->scaletofit = 0;
    view->xoffset = view->yoffset = 0;
    view->dragging = FALSE;
    view->prev_x = view->prev_y = 0;
    view->currentpage = 0;
    view->mouse_x = view->mouse_y = 0;
    view->pages = new std::deque<GdkPixbuf *>;
}

GtkWidget *pixbufview_new(GdkPixbuf *pixbuf, gboolean scaletofit)
{
    PixbufView *view = PIXBUFVIEW(g_object_new(pixbufview_get_type(), nullptr));
    view->currentpage = 0;
    view->scaletofit = scaletofit ? 1 : 0;
    if (pixbuf)
        pixbufview_set_page(view, pixbuf, 0);
    return GTK_WIDGET(view);
}

void pixbufview_set_page(PixbufView *view, GdkPixbuf *pixbuf, int page)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    g_return_if_fail(page >= 0);

    std::deque<GdkPixbuf *> &pages = *view->pages;
    Debug[4] << "Setting image on page " << page << "  -  list has " << pages.size()
             << " entries" << std::endl;
    while (pages.size() < size_t(page) + 1)
        pages.push_back(nullptr);
    // Take the new reference first: the caller may hand back the pixbuf already held.
    if (pixbuf)
        g_object_ref(G_OBJECT(pixbuf));
    if (pages[page])
        g_object_unref(G_OBJECT(pages[page]));
    pages[page] = pixbuf;
    if (page == view->currentpage)
    {
        drop_scaled(view);
        pixbufview_refresh(view);
    }
}

void pixbufview_add_page(PixbufView *view, GdkPixbuf *pixbuf)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));

    Debug[4] << "Adding page with pixbuf " << (void *)pixbuf << std::endl;
    view->pages->push_back(pixbuf);
    if (pixbuf)
    {
        g_object_ref(G_OBJECT(pixbuf));
        pixbufview_set_current_page(view, int(view->pages->size()) - 1);
    }
}

void pixbufview_set_current_page(PixbufView *view, int page)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));

    Debug[4] << "Setting pview page to " << page << std::endl;
    if (page < 0 || size_t(page) >= view->pages->size())
        return;
    drop_scaled(view);
    view->currentpage = page;
    Debug[4] << "Refreshing..." << std::endl;
    pixbufview_refresh(view);
}

GdkPixbuf *pixbufview_get_page(PixbufView *view, int page)
{
    g_return_val_if_fail(IS_PIXBUFVIEW(view), nullptr);

    if (page < 0 || size_t(page) >= view->pages->size())
        return nullptr;
    return (*view->pages)[page];
}

void pixbufview_refresh(PixbufView *view)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));

    view->refresh = 1;
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

// The accessors accept a null view: the main window may ask before its view exists.
gint pixbufview_get_xoffset(PixbufView *view)
{
    if (!view)
        return 0;
    g_return_val_if_fail(IS_PIXBUFVIEW(view), 0);
    return view->xoffset;
}

gint pixbufview_get_yoffset(PixbufView *view)
{
    if (!view)
        return 0;
    g_return_val_if_fail(IS_PIXBUFVIEW(view), 0);
    return view->yoffset;
}

void pixbufview_set_offset(PixbufView *view, gint xoffset, gint yoffset)
{
    if (!view)
        return;
    g_return_if_fail(IS_PIXBUFVIEW(view));
    view->xoffset = xoffset;
    view->yoffset = yoffset;
}

gboolean pixbufview_get_scale_to_fit(PixbufView *view)
{
    if (!view)
        return FALSE;
    g_return_val_if_fail(IS_PIXBUFVIEW(view), FALSE);
    return view->scaletofit;
}

void pixbufview_set_scale_to_fit(PixbufView *view, gboolean scaletofit)
{
    if (!view)
        return;
    g_return_if_fail(IS_PIXBUFVIEW(view));
    view->scaletofit = scaletofit ? 1 : 0;
}

gint pixbufview_get_mouse_x(PixbufView *view)
{
    if (!view)
        return 0;
    g_return_val_if_fail(IS_PIXBUFVIEW(view), 0);
    return view->mouse_x;
}

gint pixbufview_get_mouse_y(PixbufView *view)
{
    if (!view)
        return 0;
    g_return_val_if_fail(IS_PIXBUFVIEW(view), 0);
    return view->mouse_y;
}
