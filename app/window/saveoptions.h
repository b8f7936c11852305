// The save dialog's controls beyond type and compression: "Resolution" (resample to so many
// pixels per inch at the same printed size) and "Screen" (round dots of so many lines per
// inch at two angles, or error diffusion) for plates and the PDF. The values are kept as they
// change, so they outlive the dialog's widgets.
#ifndef INKPAIR_SAVEOPTIONS_H
#define INKPAIR_SAVEOPTIONS_H

#include <gtk/gtk.h>
#include "engine/duotonewriter.h"

class SaveOptions
{
public:
    // Starts from the last save's choices.
    explicit SaveOptions(const DuoToneOutput &last);
    // The controls, for the dialog to show and own.
    GtkWidget *Widget() const { return box; }
    // The screen applies to plates and the PDF only.
    void TypeChanged(DuoToneFileType type);
    // Resolution and halftone into output (type and compression stay).
    void Into(DuoToneOutput &output) const;

    enum { SCREEN_NONE, SCREEN_DOTS, SCREEN_DITHER };
private:
    static void changed(GtkWidget *widget, gpointer self);
    void Read();
    void Sensitise();
    GtkWidget *box;
    GtkWidget *resample, *ppi;
    GtkWidget *screenmenu, *lpi, *blackangle, *inkangle;
    bool halftonable;
    bool resampled;
    double ppivalue;
    int screen;
    double lpivalue, blackvalue, inkvalue;
};

#endif
