// The ink lists' menu, and Lab inks in the window.
#include "app/window/inkmenu.h"

#include <cstdio>
#include <lcms2.h>
#include "app/window/windowdoor.h"
#include "engine/inkpair.h"
#include "engine/inksonpaper.h"
#include "imagesource/inkrules.h"
#include "imagesource/duotonesettings.h"
#include "support/debug.h"
#include "support/i18n.h"
#include "threads/errorqueue.h"

namespace
{

// Beyond this CIEDE2000 difference the press's mix visibly misses the ink.
const double noticeable = 3.0;

// Returns a new 16 by 16 image in the ink's listed RGB, or in its Lab converted to sRGB when the
// list gave no RGB.
GtkWidget *swatch(const ListedInk &ink)
{
    int rgb[3] = {ink.rgb[0], ink.rgb[1], ink.rgb[2]};
    if (!ink.srgb) {
        // The Lab ink's screen colour, through the built-in sRGB.
        cmsHPROFILE lab = cmsCreateLab4Profile(cmsD50_xyY());
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        cmsHTRANSFORM t = lab && srgb ? cmsCreateTransform(lab, TYPE_Lab_DBL, srgb, TYPE_RGB_8,
                                                          INTENT_RELATIVE_COLORIMETRIC, 0)
                                      : nullptr;
        cmsCIELab in = {ink.lab[0], ink.lab[1], ink.lab[2]};
        // Mid grey stays when no transform could be made, so the entry still gets a swatch.
        cmsUInt8Number out[3] = {128, 128, 128};
        if (t) {
            cmsDoTransform(t, &in, out, 1);
            cmsDeleteTransform(t);
        }
        // Each profile is closed on its own, since either may have failed to open.
        if (lab)
            cmsCloseProfile(lab);
        if (srgb)
            cmsCloseProfile(srgb);
        for (int i = 0; i < 3; ++i)
            rgb[i] = out[i];
    }
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
    // The fill colour is packed as RGBA with red in the top byte: 255, 128, 0 becomes 0xff8000ff.
    guint32 pixel = (guint32(rgb[0]) << 24) | (guint32(rgb[1]) << 16) | (guint32(rgb[2]) << 8) | 0xff;
    gdk_pixbuf_fill(pixbuf, pixel);
    GtkWidget *image = gtk_image_new_from_pixbuf(pixbuf);
    // The image holds its own reference to the pixbuf, so this one is given up.
    g_object_unref(pixbuf);
    return image;
}

}

InkMenu::InkMenu(WindowDoor *d, GtkWidget *row)
    : button(nullptr), note(nullptr), lists(load_ink_lists()), door(d), menu(nullptr),
      tipknown(false), approximate(false)
{
    for (const InkList &list : lists)
        for (const InkListProblem &problem : list.problems)
            Debug[1] << "Error: " << ink_list_problem_text(list, problem, false)
                     << " (line left out)" << std::endl;
    button = gtk_button_new_with_mnemonic(_("_Ink"));
    gtk_widget_set_tooltip_text(button, _("Inks from the ink lists, by their printed colour"));
    g_signal_connect(G_OBJECT(button), "clicked", G_CALLBACK(clicked), this);
    gtk_box_pack_start(GTK_BOX(row), button, FALSE, FALSE, 0);
    gtk_widget_set_sensitive(button, !lists.empty());
    gtk_widget_show(button);

    menu = gtk_menu_new();
    // The popup has no parent to own it, so the floating reference is sunk and held here until the
    // destructor drops it.
    g_object_ref_sink(menu);
    for (const InkList &list : lists) {
        if (list.inks.empty())
            continue;
        GtkWidget *item = gtk_menu_item_new_with_label(list.name.c_str());
        GtkWidget *sub = gtk_menu_new();
        for (const ListedInk &ink : list.inks) {
            std::string label = ink.name;
            if (ink.Approximate())
                label += " (" + std::string(ink.mark == "metallic" ? _("metallic") : _("fluorescent")) + ")";
            GtkWidget *entry = gtk_image_menu_item_new_with_label(label.c_str());
            gtk_image_menu_item_set_image(GTK_IMAGE_MENU_ITEM(entry), swatch(ink));
            // Menus hide item images by default in some themes; a swatch is the point here.
            gtk_image_menu_item_set_always_show_image(GTK_IMAGE_MENU_ITEM(entry), TRUE);
            // The entry keeps a pointer into lists, not a copy. Adding, removing or reordering
            // inks or lists while the menu exists would leave entries pointing at the wrong ink or
            // at freed memory.
            g_object_set_data(G_OBJECT(entry), "inkpair-ink", const_cast<ListedInk *>(&ink));
            g_signal_connect(G_OBJECT(entry), "activate", G_CALLBACK(activated), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(sub), entry);
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), sub);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);

    // The note is packed but not shown here; ShowNote() decides when it appears.
    note = gtk_label_new(_("approximate"));
    gtk_widget_set_tooltip_text(note, _("Fluorescent and metallic inks can't be shown from their "
                                        "colour: the inks on paper are approximate"));
    gtk_box_pack_start(GTK_BOX(row), note, FALSE, FALSE, 0);
}

InkMenu::~InkMenu()
{
    if (menu) {
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }
}

// Below the button, as a menu button's menu opens, also when the keyboard pressed it.
static void below_button(GtkMenu *, gint *x, gint *y, gboolean *pushin, gpointer userdata)
{
    // A button draws in its parent's window, so its allocation is added to that window's origin on
    // the screen. With the origin at 100, 200 and the button at 10, 5 with height 30, the menu
    // opens at 110, 235.
    GtkWidget *button = GTK_WIDGET(userdata);
    gint ox = 0, oy = 0;
    if (GdkWindow *window = gtk_widget_get_window(button))
        gdk_window_get_origin(window, &ox, &oy);
    GtkAllocation a;
    gtk_widget_get_allocation(button, &a);
    *x = ox + a.x;
    *y = oy + a.y + a.height;
    *pushin = TRUE;
}

void InkMenu::clicked(GtkWidget *widget, gpointer userdata)
{
    InkMenu *m = static_cast<InkMenu *>(userdata);
    // Mouse button 0 is passed because "clicked" also comes from the keyboard and, with the mouse,
    // only on release.
    gtk_menu_popup(GTK_MENU(m->menu), nullptr, nullptr, below_button, widget, 0,
                   gtk_get_current_event_time());
}

void InkMenu::activated(GtkMenuItem *item, gpointer userdata)
{
    InkMenu *m = static_cast<InkMenu *>(userdata);
    const ListedInk *ink = static_cast<const ListedInk *>(g_object_get_data(G_OBJECT(item), "inkpair-ink"));
    if (ink)
        m->Choose(*ink);
}

// Works on a copy of the window's settings and hands it over whole, so colour and name change in
// one step. The mixing is left to the window, which calls TakeInk() for a new Lab ink.
void InkMenu::Choose(const ListedInk &ink)
{
    DuoToneSettings s(door->Settings());
    s.SetInkLab(ink.lab, ink.Approximate());
    // An ink that cannot name a plate ("Black") keeps the name it has.
    if (!ink_name_problem(ink.name))
        s.SetInkName(ink.name);
    // The window mixes the new Lab ink for the press.
    try {
        door->NewSettings(s);
    } catch (const char *message) {
        ErrorQueue.AddMessage(message);
    }
}

void InkMenu::TakeInk(DuoToneSettings &from)
{
    // A negative difference stands for an ink without Lab. It lies below the noticeable limit, so
    // ShowDifference() then puts back the plain tooltip.
    double deltae = -1.0;
    if (from.HasInkLab())
        deltae = set_lab_ink_mix(door->Application(), from);
    approximate = from.IsInkApproximate();
    ShowDifference(deltae);
}

// The order matters: the copy is mixed first, then handed to the window, and the note comes last
// because ShowNote() reads the window's settings. A message thrown by NewSettings() is queued, and
// the note is still brought up to date.
void InkMenu::InksChanged()
{
    DuoToneSettings s(door->Settings());
    TakeInk(s);
    try {
        door->NewSettings(s);
    } catch (const char *message) {
        ErrorQueue.AddMessage(message);
    }
    ShowNote();
}

void InkMenu::ShowDifference(double deltae)
{
    // The window gives the button its tooltip once built; it is kept beside the difference.
    if (!tipknown) {
        gchar *own = gtk_widget_get_tooltip_text(door->Widgets().colour);
        colourtip = own ? own : "";
        g_free(own);
        tipknown = true;
    }
    // Each tip starts from the button's own text, so an earlier warning is replaced and not added
    // to. A difference of exactly 3.0 adds nothing; 4.26 adds a line saying 4.3.
    std::string tip = colourtip;
    if (deltae > noticeable) {
        char text[256];
        snprintf(text, sizeof(text),
                 _("The press can't print this ink exactly: its nearest mix differs by %.1f "
                   "(CIEDE2000)"), deltae);
        tip = tip.empty() ? text : tip + "\n" + text;
    }
    // A null text removes the tooltip when there is neither an own text nor a warning.
    gtk_widget_set_tooltip_text(door->Widgets().colour, tip.empty() ? nullptr : tip.c_str());
}

void InkMenu::ShowNote()
{
    // Both must hold: the window's ink is marked approximate and the proof mode is inks on paper.
    // Anything that changes either has to be followed by a call here.
    bool shown = door->Settings().IsInkApproximate() &&
                 door->Application().profilemanager.GetInt("ProofMode") ==
                     PROOFMODE_INKS_ON_PAPER;
    if (shown)
        gtk_widget_show(note);
    else
        gtk_widget_hide(note);
}
