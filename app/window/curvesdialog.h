// "Curves...": the transfer curve of each ink, one editor per ink side by side. An editor is a
// drawing area (drag a point, click to add one, drag it off or press Delete to remove it) and
// a table of the points' numbers beside it, with Reset. Every change shows in the preview at
// once; Cancel puts back the curves the dialog began with.
//   Keys in the drawing area: Left/Right choose a point, Up/Down move it up or down (with
//   Shift by 10), Ctrl+Left/Right move it along, Insert adds a point after it, Delete
//   removes it, Home resets the curve.
#ifndef INKPAIR_CURVESDIALOG_H
#define INKPAIR_CURVESDIALOG_H

#include <memory>
#include <gtk/gtk.h>
#include "imagesource/inkcurve.h"

class GUI;

class CurveEditor
{
public:
    // black: the black ink's curve, else the colour ink's; the settings are gui's.
    CurveEditor(GUI *gui, bool black);
    ~CurveEditor();
    GtkWidget *Widget() const { return box; }
    GtkWidget *Area() const { return area; }
    const InkCurve &Curve() const { return curve; }
    // Takes the points (when they form a curve) and shows them in the area, the table and
    // the preview; false when they were refused.
    bool SetPoints(const std::vector<InkCurve::Point> &points);
    void Reset() { SetPoints(InkCurve().Points()); }
    int Selected() const { return selected; }
    void Select(int index);
    // The point nearest to a place in the area within a few pixels, else -1.
    int PointAt(double x, double y) const;
    // The area's pixel of a point in percent, and back.
    void ToPixels(double in, double out, double &x, double &y) const;
    void ToPercent(double x, double y, double &in, double &out) const;

    GtkWidget *table;      // the points' numbers, a row of two spin buttons each
private:
    void RebuildTable();
    void Apply();
    void Draw();
    static gboolean expose(GtkWidget *w, GdkEventExpose *e, gpointer self);
    static gboolean pressed(GtkWidget *w, GdkEventButton *e, gpointer self);
    static gboolean moved(GtkWidget *w, GdkEventMotion *e, gpointer self);
    static gboolean released(GtkWidget *w, GdkEventButton *e, gpointer self);
    static gboolean key(GtkWidget *w, GdkEventKey *e, gpointer self);
    static void number_changed(GtkSpinButton *spin, gpointer self);
    static void reset_clicked(GtkWidget *w, gpointer self);
    // A point moved to in, out (kept between its neighbours, the end points at 0 and 100).
    void MovePoint(int index, double in, double out);
    GUI *gui;
    bool black;
    InkCurve curve;
    int selected;
    bool dragging;
    bool draggedoff;
    bool filling;
    GtkWidget *box, *area;
    std::vector<GtkWidget *> spins; // in, out for each point
};

// Runs the dialog, modal over the main window.
void curves_dialog_run(GUI *gui);

#endif
