// The curve editors. Points are kept in percent; the drawing area maps 0..100 onto its size
// less a margin, output upwards.
#include "app/window/curvesdialog.h"

#include <cmath>
#include <gdk/gdkkeysyms.h>
#include "app/gui.h"
#include "support/i18n.h"

namespace
{

// Lets the user shape the black and the colour ink curve by mouse, keys or numbers, with the
// preview following each accepted change. Every edit builds a new list of points and hands it to
// CurveEditor::SetPoints, which has the curve check it, brings the number table into line and
// calls Apply to store the curve in the GUI's settings. The first and last points stay at inputs 0
// and 100, and the code that inserts or deletes points relies on that. Since edits reach the
// settings at once, curves_dialog_run keeps the earlier curves and puts them back unless OK is
// chosen.
const int margin = 8;
// The 256 pixels between the margins belong with the factor 2.56 in ToPixels and ToPercent; change
// them together.
const int areasize = 256 + 2 * margin;
// Closer than this (pixels) to a point picks it; farther than this outside the area drops it.
const double pickradius = 6.0;
const double dropdistance = 24.0;

void show_error(const char *message)
{
    // The message goes through "%s" so that a percent sign in it is not taken as a format.
    if (message)
        g_warning("%s", message);
}

}

CurveEditor::CurveEditor(GUI *g, bool b)
    : table(nullptr), gui(g), black(b),
      curve(b ? g->settings.GetBlackCurve() : g->settings.GetColourCurve()), selected(0),
      dragging(false), draggedoff(false), filling(false)
{
    box = gtk_hbox_new(FALSE, 6);
    GtkWidget *left = gtk_vbox_new(FALSE, 6);
    area = gtk_drawing_area_new();
    gtk_widget_set_size_request(area, areasize, areasize);
    // A drawing area takes no keyboard focus by default, and without it the key handler would
    // never be called.
    GTK_WIDGET_SET_FLAGS(area, GTK_CAN_FOCUS);
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                    GDK_POINTER_MOTION_MASK | GDK_KEY_PRESS_MASK);
    gtk_widget_set_tooltip_text(area, _("Drag a point; click to add one; drag it off or press "
                                        "Delete to remove it. Keys: Left/Right choose, Up/Down "
                                        "move, Insert adds, Home resets."));
    g_signal_connect(G_OBJECT(area), "expose-event", G_CALLBACK(expose), this);
    g_signal_connect(G_OBJECT(area), "button-press-event", G_CALLBACK(pressed), this);
    g_signal_connect(G_OBJECT(area), "motion-notify-event", G_CALLBACK(moved), this);
    g_signal_connect(G_OBJECT(area), "button-release-event", G_CALLBACK(released), this);
    g_signal_connect(G_OBJECT(area), "key-press-event", G_CALLBACK(key), this);
    gtk_box_pack_start(GTK_BOX(left), area, FALSE, FALSE, 0);
    GtkWidget *reset = gtk_button_new_with_mnemonic(b ? _("Reset _black") : _("Reset _ink"));
    g_signal_connect(G_OBJECT(reset), "clicked", G_CALLBACK(reset_clicked), this);
    gtk_box_pack_start(GTK_BOX(left), reset, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), left, FALSE, FALSE, 0);
    table = gtk_table_new(1, 2, FALSE);
    gtk_table_set_row_spacings(GTK_TABLE(table), 2);
    gtk_table_set_col_spacings(GTK_TABLE(table), 4);
    gtk_box_pack_start(GTK_BOX(box), table, FALSE, FALSE, 0);
    // Needs the table made above, and fills it with one row for each point.
    RebuildTable();
}

CurveEditor::~CurveEditor() {}

// Input 50 with output 25 lands at x = 8 + 128 = 136 and y = 8 + 192 = 200.
void CurveEditor::ToPixels(double in, double out, double &x, double &y) const
{
    x = margin + in * 2.56;
    y = margin + (100.0 - out) * 2.56;
}

// The inverse of ToPixels, without clamping: x = 0 lies in the margin and gives an input of
// -3.125. Callers must limit the result themselves.
void CurveEditor::ToPercent(double x, double y, double &in, double &out) const
{
    in = (x - margin) / 2.56;
    out = 100.0 - (y - margin) / 2.56;
}

// Returns the index of the nearest point within pickradius, or -1 when there is none. Distances
// are in pixels, so the reach is the same in both directions.
int CurveEditor::PointAt(double x, double y) const
{
    int best = -1;
    double bestd = pickradius;
    const std::vector<InkCurve::Point> &p = curve.Points();
    for (size_t i = 0; i < p.size(); ++i) {
        double px, py;
        ToPixels(p[i].in, p[i].out, px, py);
        double d = std::hypot(px - x, py - y);
        if (d <= bestd) {
            bestd = d;
            best = int(i);
        }
    }
    return best;
}

void CurveEditor::Select(int index)
{
    int n = int(curve.Points().size());
    // Clamped, so stepping left from the first point or right from the last stays there.
    selected = index < 0 ? 0 : index >= n ? n - 1 : index;
    gtk_widget_queue_draw(area);
}

// The way in for every change to the points. When the curve refuses them, it returns false before
// the table, the settings or the preview are touched.
bool CurveEditor::SetPoints(const std::vector<InkCurve::Point> &points)
{
    size_t before = curve.Points().size();
    if (!curve.SetPoints(points).empty())
        return false;
    // Fewer points can leave the selection past the end: with the last of five selected, a list of
    // four moves it to index 3.
    if (selected >= int(points.size()))
        selected = int(points.size()) - 1;
    // The spin buttons are rebuilt only when the number of points changes. Otherwise they are
    // refilled in place, which also keeps the button alive whose own signal led here.
    if (points.size() != before)
        RebuildTable();
    else {
        // Setting a value emits value-changed. Without this flag number_changed would read a
        // half-filled table and call SetPoints again.
        filling = true;
        for (size_t i = 0; i < points.size(); ++i) {
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[2 * i]), points[i].in);
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(spins[2 * i + 1]), points[i].out);
        }
        filling = false;
    }
    Apply();
    return true;
}

void CurveEditor::Apply()
{
    if (black)
        gui->settings.SetBlackCurve(curve);
    else
        gui->settings.SetColourCurve(curve);
    gtk_widget_queue_draw(area);
    // Caught here because edits arrive from GTK signal handlers, and an exception must not unwind
    // through GTK's C code.
    try {
        gui->UpdatePreview();
    } catch (const char *message) {
        show_error(message);
    }
}

void CurveEditor::RebuildTable()
{
    for (GtkWidget *s : spins)
        gtk_widget_destroy(s);
    spins.clear();
    // With the spin buttons gone, this removes the headings. The list is a copy made for the
    // caller, so destroying children while walking it is fine, but it has to be freed.
    GList *children = gtk_container_get_children(GTK_CONTAINER(table));
    for (GList *l = children; l; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(children);
    const std::vector<InkCurve::Point> &p = curve.Points();
    gtk_table_resize(GTK_TABLE(table), guint(p.size() + 1), 2);
    gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(_("In %")), 0, 1, 0, 1);
    gtk_table_attach_defaults(GTK_TABLE(table), gtk_label_new(_("Out %")), 1, 2, 0, 1);
    filling = true;
    for (size_t i = 0; i < p.size(); ++i) {
        for (int c = 0; c < 2; ++c) {
            GtkWidget *s = gtk_spin_button_new_with_range(0.0, 100.0, 1.0);
            gtk_spin_button_set_digits(GTK_SPIN_BUTTON(s), 1);
            gtk_spin_button_set_value(GTK_SPIN_BUTTON(s), c == 0 ? p[i].in : p[i].out);
            // The end points stay at inputs 0 and 100.
            if (c == 0 && (i == 0 || i + 1 == p.size()))
                gtk_widget_set_sensitive(s, FALSE);
            g_signal_connect(G_OBJECT(s), "value-changed", G_CALLBACK(number_changed), this);
            gtk_table_attach_defaults(GTK_TABLE(table), s, guint(c), guint(c + 1), guint(i + 1),
                                      guint(i + 2));
            // The order is input then output, point by point, so point i has its buttons at 2 * i
            // and 2 * i + 1.
            spins.push_back(s);
        }
    }
    filling = false;
    gtk_widget_show_all(table);
}

void CurveEditor::number_changed(GtkSpinButton *, gpointer self)
{
    CurveEditor *e = static_cast<CurveEditor *>(self);
    if (e->filling)
        return;
    // All the numbers are read again, not just the changed one; starting from the curve's points
    // gives the list the right length.
    std::vector<InkCurve::Point> p = e->curve.Points();
    for (size_t i = 0; i < p.size(); ++i) {
        p[i].in = gtk_spin_button_get_value(GTK_SPIN_BUTTON(e->spins[2 * i]));
        p[i].out = gtk_spin_button_get_value(GTK_SPIN_BUTTON(e->spins[2 * i + 1]));
    }
    // Numbers that make no curve (inputs out of order) go back to the curve's own.
    if (!e->SetPoints(p))
        e->SetPoints(e->curve.Points());
}

// Takes any target position and limits it to one the point may have, so dragging and keys need no
// checks of their own. An index outside the list is ignored.
void CurveEditor::MovePoint(int index, double in, double out)
{
    std::vector<InkCurve::Point> p = curve.Points();
    if (index < 0 || index >= int(p.size()))
        return;
    out = out < 0.0 ? 0.0 : out > 100.0 ? 100.0 : out;
    if (index == 0)
        in = 0.0;
    else if (index + 1 == int(p.size()))
        in = 100.0;
    else {
        // An inner point stays half a percent clear of its neighbours, which keeps the inputs in
        // rising order: between 40 and 60 it can go from 40.5 to 59.5.
        double lo = p[size_t(index) - 1].in + 0.5, hi = p[size_t(index) + 1].in - 0.5;
        in = in < lo ? lo : in > hi ? hi : in;
    }
    // Whole tenths, as the table shows them.
    p[size_t(index)].in = std::round(in * 10.0) / 10.0;
    p[size_t(index)].out = std::round(out * 10.0) / 10.0;
    SetPoints(p);
}

void CurveEditor::Draw()
{
    // There is no window to draw on until the widget is realised.
    GdkWindow *window = area->window;
    if (!window)
        return;
    cairo_t *cr = gdk_cairo_create(window);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    double x0, y0, x1, y1;
    // Output runs upwards, so (x0, y0) is the bottom left corner at 8, 264 and (x1, y1) the top
    // right at 264, 8.
    ToPixels(0, 0, x0, y0);
    ToPixels(100, 100, x1, y1);
    // Quarter lines and the identity, faint.
    cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
    cairo_set_line_width(cr, 1.0);
    for (int q = 0; q <= 4; ++q) {
        double x, y;
        ToPixels(q * 25.0, q * 25.0, x, y);
        // The quarter lines fall on whole coordinates such as 72 and 136; the half pixel centres a
        // line one pixel wide on a pixel, so it is not smeared over two.
        cairo_move_to(cr, x + 0.5, y0);
        cairo_line_to(cr, x + 0.5, y1);
        cairo_move_to(cr, x0, y + 0.5);
        cairo_line_to(cr, x1, y + 0.5);
    }
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1.5);
    // 256 steps over 256 pixels evaluate the curve once per pixel column; step 128 is input 50 at
    // x = 136.
    for (int i = 0; i <= 256; ++i) {
        double in = i * 100.0 / 256.0, x, y;
        ToPixels(in, curve.Evaluate(in), x, y);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    const std::vector<InkCurve::Point> &p = curve.Points();
    for (size_t i = 0; i < p.size(); ++i) {
        double x, y;
        ToPixels(p[i].in, p[i].out, x, y);
        cairo_arc(cr, x, y, 4.0, 0, 2 * M_PI);
        if (int(i) == selected) {
            // The selected point is filled, in a brighter red while this editor has the keyboard
            // focus, to show which curve the keys will change.
            cairo_set_source_rgb(cr, GTK_WIDGET_HAS_FOCUS(area) ? 0.8 : 0.3, 0, 0);
            cairo_fill(cr);
        } else {
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
}

gboolean CurveEditor::expose(GtkWidget *, GdkEventExpose *, gpointer self)
{
    static_cast<CurveEditor *>(self)->Draw();
    return TRUE;
}

// Picks the point under the pointer or adds one there; either way the same press goes on as a
// drag.
gboolean CurveEditor::pressed(GtkWidget *w, GdkEventButton *event, gpointer self)
{
    CurveEditor *e = static_cast<CurveEditor *>(self);
    gtk_widget_grab_focus(w);
    // A double click also sends its own event type besides the plain presses, and that one is
    // ignored.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS)
        return TRUE;
    int hit = e->PointAt(event->x, event->y);
    if (hit < 0) {
        double in, out;
        e->ToPercent(event->x, event->y, in, out);
        std::vector<InkCurve::Point> p = e->curve.Points();
        // Being strictly between 0 and 100 guarantees a neighbour on both sides, so at - 1 and at
        // below are valid indexes.
        if (!(in > 0.0 && in < 100.0) || int(p.size()) >= InkCurve::MaxPoints)
            return TRUE;
        size_t at = 1;
        while (at < p.size() && p[at].in < in)
            ++at;
        // Too near a neighbour to be a point of its own.
        if (in - p[at - 1].in < 0.5 || p[at].in - in < 0.5)
            return TRUE;
        out = out < 0.0 ? 0.0 : out > 100.0 ? 100.0 : out;
        p.insert(p.begin() + long(at), InkCurve::Point{std::round(in * 10.0) / 10.0,
                                                       std::round(out * 10.0) / 10.0});
        e->selected = int(at);
        if (!e->SetPoints(p))
            return TRUE;
        hit = int(at);
    }
    e->Select(hit);
    e->dragging = true;
    e->draggedoff = false;
    return TRUE;
}

gboolean CurveEditor::moved(GtkWidget *w, GdkEventMotion *event, gpointer self)
{
    CurveEditor *e = static_cast<CurveEditor *>(self);
    if (!e->dragging)
        return TRUE;
    int n = int(e->curve.Points().size());
    // The end points cannot be taken off, however far the pointer goes.
    bool end = e->selected == 0 || e->selected == n - 1;
    double x = event->x, y = event->y;
    // Far outside the area an inner point is taken off (put back when the pointer returns).
    bool off = x < -dropdistance || y < -dropdistance || x > w->allocation.width + dropdistance ||
               y > w->allocation.height + dropdistance;
    e->draggedoff = off && !end;
    // Nothing is removed yet: the point keeps its last position until the button is released.
    if (e->draggedoff)
        return TRUE;
    double in, out;
    e->ToPercent(x, y, in, out);
    // The pointer may be somewhat outside the area here; MovePoint brings the values back into
    // range.
    e->MovePoint(e->selected, in, out);
    return TRUE;
}

gboolean CurveEditor::released(GtkWidget *, GdkEventButton *event, gpointer self)
{
    CurveEditor *e = static_cast<CurveEditor *>(self);
    if (event->button != 1 || !e->dragging)
        return TRUE;
    e->dragging = false;
    if (e->draggedoff) {
        std::vector<InkCurve::Point> p = e->curve.Points();
        // draggedoff is set only for an inner point, so both ends survive this.
        p.erase(p.begin() + e->selected);
        e->SetPoints(p);
        e->draggedoff = false;
    }
    return TRUE;
}

// Returns TRUE for the keys it uses, which keeps GTK from moving the focus on an arrow key, and
// FALSE for the rest so that the dialog still gets them.
gboolean CurveEditor::key(GtkWidget *, GdkEventKey *event, gpointer self)
{
    CurveEditor *e = static_cast<CurveEditor *>(self);
    std::vector<InkCurve::Point> p = e->curve.Points();
    const int n = int(p.size());
    const int i = e->selected;
    // Control makes Left and Right move the point instead of choosing another; Shift makes each
    // move 10 percent instead of 1.
    bool ctrl = (event->state & GDK_CONTROL_MASK) != 0;
    double step = (event->state & GDK_SHIFT_MASK) ? 10.0 : 1.0;
    switch (event->keyval) {
    case GDK_Left:
    case GDK_KP_Left:
        if (ctrl)
            e->MovePoint(i, p[size_t(i)].in - step, p[size_t(i)].out);
        else
            e->Select(i - 1);
        return TRUE;
    case GDK_Right:
    case GDK_KP_Right:
        if (ctrl)
            e->MovePoint(i, p[size_t(i)].in + step, p[size_t(i)].out);
        else
            e->Select(i + 1);
        return TRUE;
    case GDK_Up:
    case GDK_KP_Up:
        e->MovePoint(i, p[size_t(i)].in, p[size_t(i)].out + step);
        return TRUE;
    case GDK_Down:
    case GDK_KP_Down:
        e->MovePoint(i, p[size_t(i)].in, p[size_t(i)].out - step);
        return TRUE;
    case GDK_Insert:
    case GDK_KP_Insert:
    case GDK_plus:
    case GDK_KP_Add: {
        // The new point goes into the gap after the selected one, or before it when the last is
        // selected: with five points and i = 4, j is 3.
        int j = i + 1 < n ? i : i - 1;
        // A gap of at least 1 leaves the middle half a percent or so from each side.
        if (n >= InkCurve::MaxPoints || p[size_t(j) + 1].in - p[size_t(j)].in < 1.0)
            return TRUE;
        // Half the sum, rounded to tenths: 25 and 50.5 give 75.5 * 5 = 377.5, rounded to 378, so
        // 37.8.
        double in = std::round((p[size_t(j)].in + p[size_t(j) + 1].in) * 5.0) / 10.0;
        // The output is read from the present curve, so the new point starts on the line already
        // drawn, to within a tenth.
        p.insert(p.begin() + j + 1, InkCurve::Point{in, std::round(e->curve.Evaluate(in) * 10.0) / 10.0});
        if (e->SetPoints(p))
            e->Select(j + 1);
        return TRUE;
    }
    case GDK_Delete:
    case GDK_KP_Delete:
    case GDK_BackSpace:
        // Only inner points can be deleted. The index is left alone, so the selection passes to
        // the next point.
        if (i > 0 && i + 1 < n) {
            p.erase(p.begin() + i);
            e->SetPoints(p);
        }
        return TRUE;
    case GDK_Home:
        e->Reset();
        return TRUE;
    default:
        return FALSE;
    }
}

void CurveEditor::reset_clicked(GtkWidget *, gpointer self)
{
    static_cast<CurveEditor *>(self)->Reset();
}

void curves_dialog_run(GUI *gui)
{
    // Taken before any editing, because the editors write straight into the settings.
    InkCurve blackbefore = gui->settings.GetBlackCurve();
    InkCurve colourbefore = gui->settings.GetColourCurve();
    GtkWidget *dialog = gtk_dialog_new_with_buttons(
        _("Curves"), GTK_WINDOW(gui->window),
        GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_STOCK_CANCEL,
        GTK_RESPONSE_CANCEL, GTK_STOCK_OK, GTK_RESPONSE_OK, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    GtkWidget *row = gtk_hbox_new(FALSE, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 8);
    std::unique_ptr<CurveEditor> editors[2] = {
        std::unique_ptr<CurveEditor>(new CurveEditor(gui, true)),
        std::unique_ptr<CurveEditor>(new CurveEditor(gui, false))};
    const char *titles[2] = {_("Black"), gui->settings.GetInkName().c_str()};
    for (int i = 0; i < 2; ++i) {
        GtkWidget *frame = gtk_frame_new(titles[i]);
        gtk_container_set_border_width(GTK_CONTAINER(editors[i]->Widget()), 6);
        gtk_container_add(GTK_CONTAINER(frame), editors[i]->Widget());
        gtk_box_pack_start(GTK_BOX(row), frame, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(GTK_DIALOG(dialog)->vbox), row, TRUE, TRUE, 0);
    gtk_widget_show_all(dialog);
    gtk_widget_grab_focus(editors[0]->Area());
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    // The widgets' handlers hold bare pointers to the editors, so the widgets go first; the
    // editors live until this function returns.
    gtk_widget_destroy(dialog);
    // Closing the window counts as cancelling, since it gives a response other than OK.
    if (response != GTK_RESPONSE_OK) {
        gui->settings.SetBlackCurve(blackbefore);
        gui->settings.SetColourCurve(colourbefore);
        try {
            gui->UpdatePreview();
        } catch (const char *message) {
            show_error(message);
        }
    }
}
