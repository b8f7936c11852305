// The picture view: pages of pixbufs shown fitted (scaled once per change and kept) or at a
// zoom with panning by dragging. Reports pan and mode changes through "changed", pointer
// movement through "mousemove" and scale changes through "zoomed"; the main window decides
// what they mean.
#include "widgets/pixbufview.h"

#include <cmath>
#include "support/debug.h"
#include "widgets/parallelscale.h"

// Implements the view as a GTK widget with a window of its own, whose state is the page list, the
// current page, the fit flag, the zoom and the pan offsets. Scaling is left to the expose handler,
// which fits or zooms the current page from that state. Geometry is based on the size current_size
// gives, which can differ from that of the pixbuf held, so a coarse picture can stand for a larger
// image and be replaced later without moving the view. Offsets can be out of range between a
// change and the next zoomed draw, which limits them. The signals carry no values: handlers read
// the state back through the getters.
enum
{
    CHANGED_SIGNAL,
    MOUSEMOVE_SIGNAL,
    ZOOMED_SIGNAL,
    LAST_SIGNAL
};

// Indexed by the enum above; class_init stores the ids here, so nothing can be emitted before the
// class exists.
static guint pixbufview_signals[LAST_SIGNAL] = { 0 };
static GtkWidgetClass *parent_class = nullptr;

static void pixbufview_class_init(gpointer g_class, gpointer);
static void pixbufview_init(GTypeInstance *instance, gpointer);

// Registers the type on the first call and returns the kept id afterwards, as a type name can be
// registered just once.
GType pixbufview_get_type()
{
    static GType type = 0;
    if (!type)
    {
        // The values are positional: class size, base init and finalize, class init, class
        // finalize and data, instance size, preallocation count, instance init, value table.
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

// The size at which a pw x ph picture fits a w x h window, at most the largest zoom (a tiny
// picture is not blown up past it); never below one pixel, as an allocation can be tiny while
// a window is being laid out. 64-bit products: a very wide or tall picture would overflow
// them in int.
static void fit_size(int w, int h, int pw, int ph, int &fw, int &fh)
{
    // The full height is tried first and the full width taken if that is too wide. A 4000 x 2000
    // picture in an 800 x 600 window gives 1200 x 600, too wide, so it becomes 800 x 400.
    gint64 width = (gint64(h) * pw) / ph;
    gint64 height = h;
    if (width > w)
    {
        width = w;
        height = (gint64(w) * ph) / pw;
    }
    // The same limit as the last entry of pixbufview_zoom_steps. A 10 x 10 picture in an 800 x 600
    // window would be 600 x 600 and is held at 80 x 80.
    const gint64 most = 8;
    if (width > most * pw || height > most * ph)
    {
        width = most * pw;
        height = most * ph;
    }
    fw = int(width);
    fh = int(height);
    // Callers divide by these, and integer division can give 0: a 10000 x 1 picture in a 100 x 100
    // window comes to 100 x 0 before this.
    if (fw < 1)
        fw = 1;
    if (fh < 1)
        fh = 1;
}

static GdkPixbuf *current_pixbuf(PixbufView *view)
{
    return pixbufview_get_page(view, view->currentpage);
}

// The size of the image the current page shows, in whose pixels all geometry is reckoned.
static void current_size(PixbufView *view, int &pw, int &ph)
{
    // The 1 x 1 stays when the current page has no pixbuf, so the divisions by pw and ph made with
    // the result do not meet a zero.
    pw = ph = 1;
    pixbufview_get_page_size(view, view->currentpage, &pw, &ph);
}

// Must stay in ascending order: pixbufview_zoom_step searches it from either end, and
// pixbufview_set_zoom takes the first and last entries as its limits.
const double pixbufview_zoom_steps[] = { 0.125, 1.0 / 6, 0.25, 1.0 / 3, 0.5, 2.0 / 3, 1.0,
                                         1.5, 2.0, 3.0, 4.0, 6.0, 8.0 };
const int pixbufview_zoom_step_count = int(sizeof(pixbufview_zoom_steps) / sizeof(double));

// Declared ahead because emit_zoomed calls it, while its body needs helpers that come later.
static gboolean pointer_moved(GtkWidget *widget);

// A still pointer is over another pixel after a zoom: it is told as a move.
static void emit_zoomed(PixbufView *view)
{
    g_signal_emit(G_OBJECT(view), pixbufview_signals[ZOOMED_SIGNAL], 0);
    // pointer_moved reads the pointer from the widget's window, which exists only once realized.
    // It is left out during a drag, where the call could pan the picture.
    if (GTK_WIDGET_REALIZED(GTK_WIDGET(view)) && !view->dragging)
        pointer_moved(GTK_WIDGET(view));
}

// The picture's size on screen at the current zoom (not in fit mode).
static void zoomed_size(PixbufView *view, int pw, int ph, int &dw, int &dh)
{
    // Rounded to the nearest pixel: 101 pixels at zoom 0.5 give 51. At 0.125 a 3 pixel side rounds
    // to 0, which the checks below raise to 1.
    dw = int(pw * view->zoom + 0.5);
    dh = int(ph * view->zoom + 0.5);
    if (dw < 1)
        dw = 1;
    if (dh < 1)
        dh = 1;
}

// Releases the view's own reference only: scaled may be the page's pixbuf itself, referenced a
// second time by draw_fitted.
static void drop_scaled(PixbufView *view)
{
    if (view->scaled)
        g_object_unref(G_OBJECT(view->scaled));
    view->scaled = nullptr;
}

// Releases what the view refers to but keeps the emptied page list, since the getters still read
// it until finalize; pixbufview_get_page then finds no page and answers null.
static void pixbufview_destroy(GtkObject *object)
{
    if (GTK_OBJECT_CLASS(parent_class)->destroy)
        GTK_OBJECT_CLASS(parent_class)->destroy(object);

    // destroy may run more than once; the second run finds nothing left to release.
    PixbufView *view = PIXBUFVIEW(object);
    drop_scaled(view);
    g_free(view->emptytext);
    view->emptytext = nullptr;
    g_free(view->label);
    view->label = nullptr;
    if (view->pages)
    {
        // Pages can be null, either as gaps filled in by pixbufview_set_page_of_size or because a
        // null pixbuf was given.
        for (GdkPixbuf *pb : *view->pages)
        {
            if (pb)
                g_object_unref(G_OBJECT(pb));
        }
        view->pages->clear();
    }
}

// Runs once, when the last reference goes. The lists were made with new in pixbufview_init, and
// GObject runs no C++ destructors, so they are deleted by hand.
static void pixbufview_finalize(GObject *object)
{
    PixbufView *view = PIXBUFVIEW(object);
    delete view->pages;
    view->pages = nullptr;
    delete view->imagesizes;
    view->imagesizes = nullptr;
    G_OBJECT_CLASS(parent_class)->finalize(object);
}

static void pixbufview_realize(GtkWidget *widget)
{
    g_return_if_fail(widget != NULL);
    g_return_if_fail(IS_PIXBUFVIEW (widget));

    // A widget that creates its own window sets this flag itself; size_allocate and emit_zoomed
    // rely on it to know that widget->window is there.
    GTK_WIDGET_SET_FLAGS(widget, GTK_REALIZED);

    GdkWindowAttr attributes;
    attributes.x = widget->allocation.x;
    attributes.y = widget->allocation.y;
    attributes.width = widget->allocation.width;
    attributes.height = widget->allocation.height;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.window_type = GDK_WINDOW_CHILD;
    // The handlers set in class_init get only the events asked for here, so a new kind of handler
    // needs its bit as well. With the hint mask, motion is held back until the pointer is read,
    // which pointer_moved does.
    attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK
        | GDK_POINTER_MOTION_MASK | GDK_POINTER_MOTION_HINT_MASK
        | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK
        | GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK;
    attributes.visual = gtk_widget_get_visual(widget);
    attributes.colormap = gtk_widget_get_colormap(widget);
    gint mask = GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL | GDK_WA_COLORMAP;

    // A child of the parent's window, placed at the allocation. Drawing and pointer coordinates
    // elsewhere therefore count from 0, 0 and not from allocation.x and y.
    widget->window = gdk_window_new(widget->parent->window, &attributes, mask);
    widget->style = gtk_style_attach(widget->style, widget->window);
    // GDK hands events to the widget found in the window's user data; without this no handler
    // would be called.
    gdk_window_set_user_data(widget->window, widget);
    gtk_style_set_background(widget->style, widget->window, GTK_STATE_ACTIVE);
}

static void pixbufview_size_request(GtkWidget *widget, GtkRequisition *requisition)
{
    (void)widget;
    // A fixed minimum, whatever the picture's size, so that loading a large picture does not make
    // the window grow.
    requisition->width = 128;
    requisition->height = 128;
}

static void pixbufview_size_allocate(GtkWidget *widget, GtkAllocation *allocation)
{
    g_return_if_fail(widget != NULL);
    g_return_if_fail(IS_PIXBUFVIEW (widget));
    g_return_if_fail(allocation != NULL);

    widget->allocation = *allocation;
    // Before realize there is no window to move; the allocation just stored is what realize will
    // create it with.
    if (GTK_WIDGET_REALIZED(widget))
    {
        gdk_window_move_resize(widget->window, allocation->x, allocation->y,
                               allocation->width, allocation->height);
        // The kept fitted picture was made for the old size. The scale itself depends on the
        // window only in fit mode, so only then is it reported as changed.
        PIXBUFVIEW(widget)->refresh = 1;
        if (PIXBUFVIEW(widget)->scaletofit)
            emit_zoomed(PIXBUFVIEW(widget));
    }
}

// Enlarged, each pixel of the image shows as a square of its own colour, as the file has it,
// so that single pixels can be inspected; so does the coarse picture's, enlarged many times.
// A picture enlarged by a hair (made for a view a little smaller) is smoothed.
static GdkInterpType sharp_squares(bool imageenlarged, double scale)
{
    // The scale is in screen pixels per pixel of the pixbuf held, not of the image. A 2000 pixel
    // wide pixbuf standing for a 6000 pixel image is smoothed when fitted to 2100 (1.05), but
    // shown in squares at zoom 1.0, where each of its pixels covers 3.
    return imageenlarged || scale >= 1.5 ? GDK_INTERP_NEAREST : GDK_INTERP_BILINEAR;
}

// Scales only when the refresh flag is up; other exposes reuse view->scaled. Whatever alters the
// page or the window size must therefore raise the flag.
static void draw_fitted(PixbufView *view, int w, int h)
{
    GtkWidget *widget = GTK_WIDGET(view);
    if (view->refresh)
    {
        drop_scaled(view);
        GdkPixbuf *pb = current_pixbuf(view);
        if (pb)
        {
            int fw, fh, pw, ph;
            current_size(view, pw, ph);
            // The target size comes from the image's size, but the test below is against the
            // pixbuf's own. The extra reference taken when they match lets drop_scaled release
            // either kind alike.
            fit_size(w, h, pw, ph, fw, fh);
            // A picture made at the fitted size is drawn as it is.
            if (fw == gdk_pixbuf_get_width(pb) && fh == gdk_pixbuf_get_height(pb))
                view->scaled = GDK_PIXBUF(g_object_ref(pb));
            else
                view->scaled = scale_pixbuf_parallel(
                    pb, fw, fh, sharp_squares(fw > pw, double(fw) / gdk_pixbuf_get_width(pb)));
        }
        // Cleared even when there was no page or scaling gave null, so a failure is not tried
        // again at each expose.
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
    // The offset is left alone here, so it applies again once the picture outgrows the window. A
    // 500 pixel picture in an 800 pixel window goes to dest 150.
    if (picture < window)
    {
        dest = (window - picture) / 2;
        src = 0;
        return;
    }
    if (offset < 0)
        offset = 0;
    // Stops at the far edge: a 1000 pixel picture in an 800 pixel window with offset 350 is set
    // back to 200. As the picture is at least as large as the window here, the result is not
    // negative.
    if (picture < window + offset)
        offset = picture - window;
    src = offset;
    dest = 0;
}

// The offsets are in screen pixels of the zoomed picture; only the part in the window is
// scaled, so a deep zoom costs no more than the window's size.
static void draw_fullsize(PixbufView *view, int w, int h)
{
    GtkWidget *widget = GTK_WIDGET(view);
    GdkPixbuf *pb = current_pixbuf(view);
    if (!pb)
        return;
    // iw and ih are the image's own pixels, pw and ph its size on screen at this zoom.
    int iw, ih, pw, ph;
    current_size(view, iw, ih);
    zoomed_size(view, iw, ih, pw, ph);
    int srcx, srcy, destx, desty;
    // The offsets go in by reference, so the limited values are stored back in the view, without a
    // "changed" signal.
    place_axis(w, pw, view->xoffset, srcx, destx);
    place_axis(h, ph, view->yoffset, srcy, desty);
    // What can be seen is bounded by the rest of the picture and the rest of the window. A 500
    // pixel picture centred at 150 in 800 gives MIN(500, 650), all of it.
    int dw = MIN(pw - srcx, w - destx);
    int dh = MIN(ph - srcy, h - desty);
    if (dw <= 0 || dh <= 0)
        return;
    // A pixbuf of the zoomed size (the image itself at 100 %) is drawn as it is.
    int bw = gdk_pixbuf_get_width(pb), bh = gdk_pixbuf_get_height(pb);
    if (bw == pw && bh == ph)
    {
        gdk_draw_pixbuf(widget->window, nullptr, pb, srcx, srcy, destx, desty, dw, dh,
                        GDK_RGB_DITHER_NONE, 0, 0);
        return;
    }
    GdkPixbuf *part = gdk_pixbuf_new(GDK_COLORSPACE_RGB, gdk_pixbuf_get_has_alpha(pb), 8, dw, dh);
    if (!part)
        return;
    // Makes up for a pixbuf smaller than its image: 6000 pixels held as 1500 at zoom 0.5 need a
    // factor of 2 to cover 3000 on screen.
    double sx = view->zoom * iw / bw, sy = view->zoom * ih / bh;
    // The negative offsets shift the scaled picture so that its pixel srcx, srcy lands on the
    // first pixel of part.
    gdk_pixbuf_scale(pb, part, 0, 0, dw, dh, -srcx, -srcy, sx, sy,
                     sharp_squares(view->zoom > 1.0, sx));
    gdk_draw_pixbuf(widget->window, nullptr, part, 0, 0, destx, desty, dw, dh,
                    GDK_RGB_DITHER_NONE, 0, 0);
    g_object_unref(part);
}

static void draw_empty_text(PixbufView *view, int w, int h)
{
    // Null and the empty string both mean that nothing is written.
    if (!view->emptytext || !*view->emptytext)
        return;
    GtkWidget *widget = GTK_WIDGET(view);
    PangoLayout *layout = gtk_widget_create_pango_layout(widget, view->emptytext);
    int tw, th;
    pango_layout_get_pixel_size(layout, &tw, &th);
    gdk_draw_layout(widget->window, widget->style->fg_gc[GTK_WIDGET_STATE(widget)],
                    (w - tw) / 2, (h - th) / 2, layout);
    g_object_unref(layout);
}

// White on a black box, readable over any picture.
static void draw_label(PixbufView *view)
{
    if (!view->label || !*view->label)
        return;
    GtkWidget *widget = GTK_WIDGET(view);
    PangoLayout *layout = gtk_widget_create_pango_layout(widget, view->label);
    int tw, th;
    pango_layout_get_pixel_size(layout, &tw, &th);
    const int margin = 8, pad = 4;
    // The box is the text plus pad on each side: text of 60 x 14 gets a box of 68 x 22 at 8, 8 and
    // starts at 12, 12.
    gdk_draw_rectangle(widget->window, widget->style->black_gc, TRUE, margin, margin,
                       tw + 2 * pad, th + 2 * pad);
    gdk_draw_layout(widget->window, widget->style->white_gc, margin + pad, margin + pad, layout);
    g_object_unref(layout);
}

static gboolean pixbufview_expose(GtkWidget *widget, GdkEventExpose *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW (widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);

    // More exposes of the same batch follow, and the last one repaints the whole view, so the
    // earlier ones need no work.
    if (event->count > 0)
        return FALSE;

    PixbufView *view = PIXBUFVIEW(widget);
    int w = widget->allocation.width;
    int h = widget->allocation.height;
    // Cleared first because a fitted or small picture leaves borders that would otherwise keep old
    // pixels.
    gdk_draw_rectangle(widget->window, widget->style->bg_gc[GTK_WIDGET_STATE(widget)], TRUE,
                       0, 0, w, h);
    if (!current_pixbuf(view))
        draw_empty_text(view, w, h);
    else if (view->scaletofit)
        draw_fitted(view, w, h);
    else
        draw_fullsize(view, w, h);
    // Drawn last to lie over the picture; a page with no picture shows the empty text alone.
    if (current_pixbuf(view))
        draw_label(view);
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
        // The start point is kept because pointer_moved pans by the difference from prev_x and
        // prev_y. The grab sends events to this widget until the release, which must remove it
        // again.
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
            // Button 3 switches between the fitted view and 100 %; an earlier zoom is not
            // restored.
            view->scaletofit = !view->scaletofit;
            view->zoom = 1.0;
            GdkPixbuf *pb = current_pixbuf(view);
            if (pb)
            {
                int w = widget->allocation.width;
                int h = widget->allocation.height;
                int pw, ph;
                current_size(view, pw, ph);
                int fw, fh;
                // For a 4000 x 2000 picture in an 800 x 600 window, fitted as 800 x 400, a pointer
                // at x 200 is over picture column 1000, and half a window less gives an offset of
                // 600. An axis on which the picture fits needs no offset.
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
            // A plain redraw is enough: the kept fitted picture still holds, unless a page or size
            // change has raised the refresh flag already.
            gtk_widget_queue_draw(widget);
            emit_zoomed(view);
            break;
        }
        default:
            break;
    }
    // Sent for the release of any button, after the state has changed, so handlers read the new
    // mode and offsets.
    g_signal_emit(G_OBJECT(widget), pixbufview_signals[CHANGED_SIGNAL], 0);
    return FALSE;
}

static gboolean pointer_moved(GtkWidget *widget);

static gboolean pixbufview_motion_notify(GtkWidget *widget, GdkEventMotion *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW(widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);
    return pointer_moved(widget);
}

// Shared by motion, enter and emit_zoomed. It either works out which picture pixel the pointer is
// over or, when dragging a zoomed view, pans; both ways end in "mousemove".
static gboolean pointer_moved(GtkWidget *widget)
{
    PixbufView *view = PIXBUFVIEW(widget);
    // Motion events are hints: reading the pointer asks for the next one.
    gint mx, my;
    GdkModifierType mods;
    gdk_window_get_pointer(widget->window, &mx, &my, &mods);

    // A fitted picture cannot be panned, so a drag there still reports the position.
    if (!view->dragging || view->scaletofit)
    {
        GdkPixbuf *pb = current_pixbuf(view);
        if (!pb)
            return FALSE;
        int w = widget->allocation.width;
        int h = widget->allocation.height;
        int pw, ph;
        current_size(view, pw, ph);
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
            int dw, dh;
            zoomed_size(view, pw, ph, dw, dh);
            double sx = dw < w ? mx - (w - dw) / 2 : mx + view->xoffset;
            double sy = dh < h ? my - (h - dh) / 2 : my + view->yoffset;
            // floor keeps the border to the left outside: one screen pixel left of the picture at
            // zoom 2 is -0.5 and becomes -1, where truncation would give 0.
            x = gint64(floor(sx / view->zoom));
            y = gint64(floor(sy / view->zoom));
        }
        // Tested before the clamp, which would hide the difference. A 100 pixel picture at zoom 2
        // in a 400 pixel window starts at 100: a pointer at 150 is over pixel 25, one at 350 gives
        // 125, so it counts as outside and mouse_x is 99.
        view->mouse_inside = x >= 0 && x < pw && y >= 0 && y < ph;
        view->mouse_x = gint(CLAMP(x, 0, pw - 1));
        view->mouse_y = gint(CLAMP(y, 0, ph - 1));
    }
    else
    {
        // Dragging right moves the view left; the upper limit is applied when drawing.
        view->xoffset -= mx - view->prev_x;
        view->yoffset -= my - view->prev_y;
        // The next move is measured from here; otherwise the whole distance since the press would
        // be added again each time.
        view->prev_x = mx;
        view->prev_y = my;
        if (view->xoffset < 0)
            view->xoffset = 0;
        if (view->yoffset < 0)
            view->yoffset = 0;
        gtk_widget_queue_draw(widget);
        // mouse_x and mouse_y keep their values during a pan, as the picture moves along with the
        // pointer.
        g_signal_emit(G_OBJECT(widget), pixbufview_signals[CHANGED_SIGNAL], 0);
    }
    g_signal_emit(G_OBJECT(widget), pixbufview_signals[MOUSEMOVE_SIGNAL], 0);
    return FALSE;
}

// Entering tells the position as a motion would: the pointer may come to rest at once.
static gboolean pixbufview_enter_notify(GtkWidget *widget, GdkEventCrossing *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW(widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);
    // During a drag pointer_moved would take the crossing for a pan step.
    if (PIXBUFVIEW(widget)->dragging)
        return FALSE;
    return pointer_moved(widget);
}

static gboolean pixbufview_leave_notify(GtkWidget *widget, GdkEventCrossing *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW(widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);
    PixbufView *view = PIXBUFVIEW(widget);
    // A grab while dragging sends a leave of its own; the pointer is still there.
    if (view->dragging || !view->mouse_inside)
        return FALSE;
    // mouse_x and mouse_y stay at the last pixel, so this flag is the only sign that the pointer
    // has gone.
    view->mouse_inside = FALSE;
    g_signal_emit(G_OBJECT(widget), pixbufview_signals[MOUSEMOVE_SIGNAL], 0);
    return FALSE;
}

// The window point's picture position before a zoom change, in picture pixels.
static void picture_point(PixbufView *view, int pw, int ph, gint x, gint y, double &px,
                          double &py)
{
    GtkWidget *widget = GTK_WIDGET(view);
    int w = widget->allocation.width;
    int h = widget->allocation.height;
    if (view->scaletofit)
    {
        int fw, fh;
        fit_size(w, h, pw, ph, fw, fh);
        // Kept as a fraction, unlike the whole pixels of pointer_moved, so that the point does not
        // jump when it is enlarged.
        px = double(x - (w - fw) / 2) * pw / fw;
        py = double(y - (h - fh) / 2) * ph / fh;
        return;
    }
    int dw, dh;
    zoomed_size(view, pw, ph, dw, dh);
    // The offsets as the last draw limited them.
    gint ox = view->xoffset, oy = view->yoffset;
    int src, dest;
    // Called only to limit the copies ox and oy; src and dest are not used, and the view's own
    // offsets stay as they are.
    place_axis(w, dw, ox, src, dest);
    place_axis(h, dh, oy, src, dest);
    px = (dw < w ? x - (w - dw) / 2 : x + ox) / view->zoom;
    py = (dh < h ? y - (h - dh) / 2 : y + oy) / view->zoom;
}

static gboolean pixbufview_scroll(GtkWidget *widget, GdkEventScroll *event)
{
    g_return_val_if_fail(widget != NULL, FALSE);
    g_return_val_if_fail(IS_PIXBUFVIEW(widget), FALSE);
    g_return_val_if_fail(event != NULL, FALSE);

    // The event's position becomes the fixed point of the zoom. Sideways scrolling is passed on by
    // the FALSE below; TRUE stops the event here.
    if (event->direction == GDK_SCROLL_UP)
        pixbufview_zoom_step(PIXBUFVIEW(widget), 1, gint(event->x), gint(event->y));
    else if (event->direction == GDK_SCROLL_DOWN)
        pixbufview_zoom_step(PIXBUFVIEW(widget), -1, gint(event->x), gint(event->y));
    else
        return FALSE;
    return TRUE;
}

static void pixbufview_class_init(gpointer g_class, gpointer)
{
    PixbufViewClass *klass = static_cast<PixbufViewClass *>(g_class);
    // GtkWidget's class, kept so that destroy and finalize can hand on to the handlers they
    // replace.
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
    widget_class->scroll_event = pixbufview_scroll;
    widget_class->enter_notify_event = pixbufview_enter_notify;
    widget_class->leave_notify_event = pixbufview_leave_notify;

    // The offset names the class slot that a subclass may fill; the slots are null here, so only
    // connected handlers run.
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
    pixbufview_signals[ZOOMED_SIGNAL] =
        g_signal_new("zoomed", G_TYPE_FROM_CLASS(klass),
                     GSignalFlags(G_SIGNAL_RUN_FIRST | G_SIGNAL_ACTION),
                     G_STRUCT_OFFSET(PixbufViewClass, zoomed), nullptr, nullptr,
                     g_cclosure_marshal_VOID__VOID, G_TYPE_NONE, 0);
    klass->changed = nullptr;
    klass->mousemove = nullptr;
    klass->zoomed = nullptr;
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
    // GObject allocates the instance without running C++ constructors, which is why the lists are
    // pointers created here.
    view->pages = new std::deque<GdkPixbuf *>;
    view->imagesizes = new std::deque<std::pair<gint, gint> >;
    view->zoom = 1.0;
    view->emptytext = nullptr;
    view->label = nullptr;
    view->mouse_inside = FALSE;
}

GtkWidget *pixbufview_new(GdkPixbuf *pixbuf, gboolean scaletofit)
{
    PixbufView *view = PIXBUFVIEW(g_object_new(pixbufview_get_type(), nullptr));
    view->currentpage = 0;
    view->scaletofit = scaletofit ? 1 : 0;
    // Without a pixbuf the view has no pages and shows its empty text until one is set.
    if (pixbuf)
        pixbufview_set_page(view, pixbuf, 0);
    return GTK_WIDGET(view);
}

void pixbufview_set_page(PixbufView *view, GdkPixbuf *pixbuf, int page)
{
    // Zero for the size means that the pixbuf stands for itself.
    pixbufview_set_page_of_size(view, pixbuf, page, 0, 0);
}

// width and height are those of the image the pixbuf stands for. Zoom and offsets are not touched,
// so swapping a coarse pixbuf for a full one of the same image size keeps the same part in view.
void pixbufview_set_page_of_size(PixbufView *view, GdkPixbuf *pixbuf, int page, int width,
                                 int height)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    g_return_if_fail(page >= 0);

    std::deque<GdkPixbuf *> &pages = *view->pages;
    Debug[4] << "Setting image on page " << page << "  -  list has " << pages.size()
             << " entries" << std::endl;
    // Gaps are filled with null: setting page 3 in an empty list makes four entries, the first
    // three without a picture.
    while (pages.size() < size_t(page) + 1)
        pages.push_back(nullptr);
    // Take the new reference first: the caller may hand back the pixbuf already held.
    if (pixbuf)
        g_object_ref(G_OBJECT(pixbuf));
    if (pages[page])
        g_object_unref(G_OBJECT(pages[page]));
    pages[page] = pixbuf;
    std::deque<std::pair<gint, gint> > &sizes = *view->imagesizes;
    // pixbufview_add_page extends only the page list, so the sizes may be several entries behind.
    while (sizes.size() < pages.size())
        sizes.push_back(std::make_pair(0, 0));
    bool own = !pixbuf || width <= 0 || height <= 0 ||
               (width == gdk_pixbuf_get_width(pixbuf) && height == gdk_pixbuf_get_height(pixbuf));
    // The pair 0, 0 marks a page that has its pixbuf's own size; pixbufview_get_page_size tests
    // for it.
    sizes[page] = own ? std::make_pair(0, 0) : std::make_pair(width, height);
    // Another page's picture is not on screen, so nothing needs redrawing or reporting.
    if (page == view->currentpage)
    {
        drop_scaled(view);
        pixbufview_refresh(view);
        emit_zoomed(view);
    }
}

// The view takes its own reference and the caller keeps its one. A picture is shown at once, while
// a null page is appended without being switched to.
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
    // An index out of range leaves the current page as it was. Zoom and offsets carry over to the
    // new page.
    if (page < 0 || size_t(page) >= view->pages->size())
        return;
    drop_scaled(view);
    view->currentpage = page;
    Debug[4] << "Refreshing..." << std::endl;
    pixbufview_refresh(view);
    emit_zoomed(view);
}

gboolean pixbufview_get_page_size(PixbufView *view, int page, gint *width, gint *height)
{
    g_return_val_if_fail(IS_PIXBUFVIEW(view), FALSE);
    GdkPixbuf *pb = pixbufview_get_page(view, page);
    // The outputs are left untouched on FALSE, which current_size relies on for its 1 x 1.
    if (!pb)
        return FALSE;
    gint w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    // The list can be shorter than the page list, so its length is checked before the entry is
    // read.
    if (size_t(page) < view->imagesizes->size() && (*view->imagesizes)[page].first > 0)
    {
        w = (*view->imagesizes)[page].first;
        h = (*view->imagesizes)[page].second;
    }
    if (width)
        *width = w;
    if (height)
        *height = h;
    return TRUE;
}

void pixbufview_get_shown_size(PixbufView *view, gint width, gint height, gint *shownwidth,
                               gint *shownheight)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    GtkWidget *widget = GTK_WIDGET(view);
    int w = widget->allocation.width, h = widget->allocation.height;
    // The answer for a view not yet laid out is the full size. Otherwise it is the size on screen,
    // cut to the picture's own by MIN: in a fitted 800 x 600 view 4000 x 2000 gives 800 x 400,
    // while 100 x 100 stays so although it is drawn at 600 x 600.
    int sw = width, sh = height;
    if (width > 0 && height > 0)
    {
        if (view->scaletofit)
        {
            // Before it is laid out the view has no size to fit to.
            if (w > 1 && h > 1)
                fit_size(w, h, width, height, sw, sh);
        }
        else
        {
            zoomed_size(view, width, height, sw, sh);
        }
    }
    *shownwidth = MIN(sw, width);
    *shownheight = MIN(sh, height);
}

GdkPixbuf *pixbufview_get_page(PixbufView *view, int page)
{
    g_return_val_if_fail(IS_PIXBUFVIEW(view), nullptr);

    if (page < 0 || size_t(page) >= view->pages->size())
        return nullptr;
    // The reference stays with the view: a caller that keeps the pixbuf past the next page change
    // must take its own.
    return (*view->pages)[page];
}

void pixbufview_refresh(PixbufView *view)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));

    // Only draw_fitted reads and clears the flag, so it stays up through zoomed draws until the
    // view is next fitted.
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
    // Stored as given; the next zoomed draw limits them. "changed" is sent even for equal values,
    // so a handler that sets the offset of the same view again needs a guard against endless
    // recursion.
    view->xoffset = xoffset;
    view->yoffset = yoffset;
    gtk_widget_queue_draw(GTK_WIDGET(view));
    g_signal_emit(G_OBJECT(view), pixbufview_signals[CHANGED_SIGNAL], 0);
}

void pixbufview_get_picture_size(PixbufView *view, gint *width, gint *height)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    // Stays 0 x 0 without a picture. Otherwise this is the size on screen, not the image's: 4000 x
    // 2000 at zoom 0.5 gives 2000 x 1000.
    int w = 0, h = 0;
    GdkPixbuf *pb = current_pixbuf(view);
    int pw, ph;
    current_size(view, pw, ph);
    if (pb && view->scaletofit)
        fit_size(GTK_WIDGET(view)->allocation.width, GTK_WIDGET(view)->allocation.height,
                 pw, ph, w, h);
    else if (pb)
        zoomed_size(view, pw, ph, w, h);
    *width = w;
    *height = h;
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
    // Changes the flag alone, with no redraw and no signal; pixbufview_zoom_fit does those too.
    view->scaletofit = scaletofit ? 1 : 0;
}

gint pixbufview_get_mouse_x(PixbufView *view)
{
    if (!view)
        return 0;
    g_return_val_if_fail(IS_PIXBUFVIEW(view), 0);
    // The last pixel reported, clamped to the picture; pixbufview_get_mouse_inside tells whether
    // the pointer is really over it.
    return view->mouse_x;
}

gint pixbufview_get_mouse_y(PixbufView *view)
{
    if (!view)
        return 0;
    g_return_val_if_fail(IS_PIXBUFVIEW(view), 0);
    return view->mouse_y;
}

gdouble pixbufview_get_zoom(PixbufView *view)
{
    g_return_val_if_fail(IS_PIXBUFVIEW(view), 0);
    if (!view->scaletofit)
        return view->zoom;
    GdkPixbuf *pb = current_pixbuf(view);
    // 0 stands for no scale to speak of, and pixbufview_zoom_step stops on it.
    if (!pb)
        return 0;
    GtkWidget *widget = GTK_WIDGET(view);
    int fw, fh, pw, ph;
    current_size(view, pw, ph);
    fit_size(widget->allocation.width, widget->allocation.height, pw, ph, fw, fh);
    // A 4000 pixel wide picture fitted to 800 gives 0.2, which need not be one of the zoom steps.
    return double(fw) / pw;
}

void pixbufview_set_zoom(PixbufView *view, gdouble zoom, gint x, gint y)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    GtkWidget *widget = GTK_WIDGET(view);
    int w = widget->allocation.width;
    int h = widget->allocation.height;
    zoom = CLAMP(zoom, pixbufview_zoom_steps[0],
                 pixbufview_zoom_steps[pixbufview_zoom_step_count - 1]);
    // A negative coordinate asks for the middle of the window as the fixed point.
    if (x < 0 || y < 0)
    {
        x = w / 2;
        y = h / 2;
    }
    GdkPixbuf *pb = current_pixbuf(view);
    if (pb)
    {
        int pw, ph;
        current_size(view, pw, ph);
        double px, py;
        // Must come before the mode and zoom are changed, as it reads the old ones. With 4000 x
        // 2000 fitted in 800 x 600, x 200 is picture column 1000; at zoom 0.5 that lies at 500, so
        // the offset becomes 300 and the column stays at 200.
        picture_point(view, pw, ph, x, y, px, py);
        view->scaletofit = 0;
        view->zoom = zoom;
        // The same picture point under (x, y); drawing keeps the offsets inside the picture.
        view->xoffset = gint(floor(px * zoom - x + 0.5));
        view->yoffset = gint(floor(py * zoom - y + 0.5));
    }
    else
    {
        // Without a picture there is no point to hold, but the zoom is kept for the one set next.
        view->scaletofit = 0;
        view->zoom = zoom;
    }
    gtk_widget_queue_draw(widget);
    emit_zoomed(view);
}

void pixbufview_zoom_step(PixbufView *view, int direction, gint x, gint y)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    double now = pixbufview_get_zoom(view);
    if (now <= 0)
        return;
    double next = 0;
    if (direction > 0)
    {
        // Takes the first step above the present scale: from a fitted 0.2 to 0.25. The small
        // margin keeps a scale that equals a step but for rounding from being stepped to itself.
        for (int i = 0; i < pixbufview_zoom_step_count && next == 0; ++i)
            if (pixbufview_zoom_steps[i] > now * 1.0001)
                next = pixbufview_zoom_steps[i];
    }
    else
    {
        // Searched from the top for the largest step below: from 0.2 to 1/6.
        for (int i = pixbufview_zoom_step_count - 1; i >= 0 && next == 0; --i)
            if (pixbufview_zoom_steps[i] < now * 0.9999)
                next = pixbufview_zoom_steps[i];
    }
    // At either end of the table nothing is found and next stays 0, so the view is left alone,
    // fitted or not.
    if (next > 0)
        pixbufview_set_zoom(view, next, x, y);
}

void pixbufview_zoom_fit(PixbufView *view)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    view->scaletofit = 1;
    // Has the picture scaled anew at the next draw. The zoom and the offsets are left as they
    // were, being unused while fitted.
    pixbufview_refresh(view);
    emit_zoomed(view);
}

void pixbufview_set_empty_text(PixbufView *view, const char *text)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    g_free(view->emptytext);
    // The view keeps a copy, so the caller may free its text. It shows only while the current page
    // has no picture.
    view->emptytext = text ? g_strdup(text) : nullptr;
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

void pixbufview_set_label(PixbufView *view, const char *text)
{
    g_return_if_fail(IS_PIXBUFVIEW(view));
    // Two nulls count as equal too, so setting the same label repeatedly causes no redraw.
    if (g_strcmp0(view->label, text) == 0)
        return;
    g_free(view->label);
    view->label = text ? g_strdup(text) : nullptr;
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

const char *pixbufview_get_label(PixbufView *view)
{
    g_return_val_if_fail(IS_PIXBUFVIEW(view), nullptr);
    // The text belongs to the view and lasts until the label changes or the view is destroyed.
    return view->label;
}

gboolean pixbufview_get_mouse_inside(PixbufView *view)
{
    g_return_val_if_fail(IS_PIXBUFVIEW(view), FALSE);
    // Also FALSE while the pointer rests on the border around a picture smaller than the window.
    return view->mouse_inside;
}
