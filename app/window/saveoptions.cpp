// Two rows of controls under the save dialog's type menu.
#include "app/window/saveoptions.h"

#include "support/i18n.h"

namespace
{

// Builds the resolution and screen controls of the save dialog and keeps their values in plain
// members. The constructor takes the starting values from the last output; after that, a change in
// a control runs Read, which copies the controls into the members, and then Sensitise, which greys
// what does not apply. TypeChanged alters what can be used but not what was chosen. Into writes
// the members to the output without touching a control, so it still works once the dialog has
// destroyed them.
GtkWidget *spin(double value, double low, double high, double step, int digits)
{
    GtkWidget *s = gtk_spin_button_new_with_range(low, high, step);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(s), guint(digits));
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(s), value);
    return s;
}

// Ties the label's mnemonic to the control, so the underlined letter moves the focus there.
GtkWidget *labelled(GtkWidget *row, const char *text, GtkWidget *control)
{
    GtkWidget *label = gtk_label_new_with_mnemonic(text);
    gtk_label_set_mnemonic_widget(GTK_LABEL(label), control);
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), control, FALSE, FALSE, 0);
    return label;
}

}

// Zero means off in the output, so it can't also serve as a starting value: a ppi of 0 gives an
// unticked box with 600 waiting beside it, while 300 gives a ticked box and 300. The same goes for
// the screen, with 60 lines waiting. Dither is tested first and wins over a screen ruling.
SaveOptions::SaveOptions(const DuoToneOutput &last)
    : halftonable(true), resampled(last.ppi > 0.0), ppivalue(last.ppi > 0.0 ? last.ppi : 600.0),
      screen(last.dither ? SCREEN_DITHER : last.screen > 0.0 ? SCREEN_DOTS : SCREEN_NONE),
      lpivalue(last.screen > 0.0 ? last.screen : 60.0), blackvalue(last.blackangle),
      inkvalue(last.colourangle)
{
    box = gtk_vbox_new(FALSE, 6);
    GtkWidget *first = gtk_hbox_new(FALSE, 6);
    resample = gtk_check_button_new_with_mnemonic(_("_Resolution:"));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(resample), resampled);
    ppi = spin(ppivalue, 1, 10000, 1, 0);
    gtk_box_pack_start(GTK_BOX(first), resample, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(first), ppi, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(first), gtk_label_new(_("pixels per inch")), FALSE, FALSE, 0);

    GtkWidget *second = gtk_hbox_new(FALSE, 6);
    screenmenu = gtk_combo_box_new_text();
    gtk_combo_box_append_text(GTK_COMBO_BOX(screenmenu), _("None (contone)"));
    gtk_combo_box_append_text(GTK_COMBO_BOX(screenmenu), _("Round dots"));
    gtk_combo_box_append_text(GTK_COMBO_BOX(screenmenu), _("Error diffusion (grain)"));
    // The screen constants double as row numbers, here and in Read, so the rows must stay in the
    // constants' order.
    gtk_combo_box_set_active(GTK_COMBO_BOX(screenmenu), screen);
    labelled(second, _("_Screen:"), screenmenu);
    lpi = spin(lpivalue, 1, 1000, 1, 0);
    labelled(second, _("_Lines per inch:"), lpi);
    blackangle = spin(blackvalue, 0, 180, 1, 1);
    labelled(second, _("_Black angle:"), blackangle);
    inkangle = spin(inkvalue, 0, 180, 1, 1);
    labelled(second, _("_Ink angle:"), inkangle);

    gtk_box_pack_start(GTK_BOX(box), first, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), second, FALSE, FALSE, 0);
    // Connected once the controls exist and hold their first values; Read looks at them all and
    // would otherwise meet ones not yet made.
    g_signal_connect(G_OBJECT(resample), "toggled", G_CALLBACK(changed), this);
    g_signal_connect(G_OBJECT(screenmenu), "changed", G_CALLBACK(changed), this);
    for (GtkWidget *s : {ppi, lpi, blackangle, inkangle})
        g_signal_connect(G_OBJECT(s), "value-changed", G_CALLBACK(changed), this);
    // The dialog destroys the controls; the values read as they changed stay.
    g_signal_connect(G_OBJECT(box), "destroy", G_CALLBACK(gtk_widget_destroyed), &box);
    Sensitise();
}

void SaveOptions::changed(GtkWidget *, gpointer self)
{
    SaveOptions *options = static_cast<SaveOptions *>(self);
    options->Read();
    options->Sensitise();
}

void SaveOptions::Read()
{
    resampled = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(resample));
    ppivalue = gtk_spin_button_get_value(GTK_SPIN_BUTTON(ppi));
    int s = gtk_combo_box_get_active(GTK_COMBO_BOX(screenmenu));
    // No active row, -1, is taken as no screen.
    screen = s >= 0 ? s : SCREEN_NONE;
    lpivalue = gtk_spin_button_get_value(GTK_SPIN_BUTTON(lpi));
    blackvalue = gtk_spin_button_get_value(GTK_SPIN_BUTTON(blackangle));
    inkvalue = gtk_spin_button_get_value(GTK_SPIN_BUTTON(inkangle));
}

void SaveOptions::Sensitise()
{
    // The resolution goes by its tick box alone, whatever the file type; the ruling and the angles
    // need round dots as well as a type that can be halftoned.
    gtk_widget_set_sensitive(ppi, resampled);
    gtk_widget_set_sensitive(screenmenu, halftonable);
    bool dots = halftonable && screen == SCREEN_DOTS;
    for (GtkWidget *w : {lpi, blackangle, inkangle})
        gtk_widget_set_sensitive(w, dots);
}

void SaveOptions::TypeChanged(DuoToneFileType type)
{
    // A scratch output, made to ask Halftonable about the type. The user's screen stays in its
    // member, so going to a type without halftones and back brings it up again.
    DuoToneOutput kind;
    kind.type = type;
    halftonable = kind.Halftonable();
    Sensitise();
}

// The output's type must be set before this call. Round dots at 60 lines give screen 60 and no
// dither; the same choice with a type that can't be halftoned gives screen 0 and no dither.
void SaveOptions::Into(DuoToneOutput &output) const
{
    output.ppi = resampled ? ppivalue : 0.0;
    bool half = output.Halftonable();
    output.screen = half && screen == SCREEN_DOTS ? lpivalue : 0.0;
    output.dither = half && screen == SCREEN_DITHER;
    // Written even when no dots are used, so the next dialog starts from the same angles.
    output.blackangle = blackvalue;
    output.colourangle = inkvalue;
}
