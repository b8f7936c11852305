// A tone setting's control in the main window: its label, a slider and a spin button for the
// exact value beside it, built from the setting's row of the settings table. The slider holds
// the value the window reads; the spin button follows it and writes typed values into it.
#ifndef INKPAIR_SLIDERCONTROL_H
#define INKPAIR_SLIDERCONTROL_H

#include <string>
#include <gtk/gtk.h>

struct SettingSpec;

// Packs the label (in an event box kept as the scale's "inkpair-label", so that it can be
// double-clicked) and a row of the scale and its spin button at the end of box; returns the
// scale, set to the setting's default.
GtkWidget *slider_control_new(GtkWidget *box, const SettingSpec &spec);
// The spin button beside a scale made above, or null.
GtkWidget *slider_control_spin(GtkWidget *scale);
// A value as the spin button shows it ("120", "1.15"): a point in every locale, two decimals.
std::string slider_value_text(const SettingSpec &spec, double value);

#endif
