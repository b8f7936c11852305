// The page selector: the spin button shows its value as "Page N of M" and reads back the first
// number typed. A chosen page is loaded from the main loop, after the spin button's own
// handler has returned, since a load turns the main loop until it ends.
#include "app/window/pageselector.h"

#include <cstdlib>
#include <cstring>
#include "app/window/windowdoor.h"
#include "support/i18n.h"

namespace
{

// The spin button's own text for a page of a document of that many pages.
gchar *page_text(int page, int pages)
{
    return g_strdup_printf(_("Page %d of %d"), page, pages);
}

}

PageSelector::PageSelector(WindowDoor *d, GtkWidget *box) : spin(nullptr), door(d), pages(0), chosen(1), idle(0)
{
    spin = gtk_spin_button_new_with_range(1, 1, 1);
    // Made numeric by its constructor, it would refuse the words around the number.
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(spin), FALSE);
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(spin), 0);
    gtk_spin_button_set_increments(GTK_SPIN_BUTTON(spin), 1, 10);
    gtk_widget_set_tooltip_text(spin, _("The page of the document shown; choosing another loads it"));
    g_signal_connect(G_OBJECT(spin), "output", G_CALLBACK(output), this);
    g_signal_connect(G_OBJECT(spin), "input", G_CALLBACK(input), this);
    g_signal_connect(G_OBJECT(spin), "value-changed", G_CALLBACK(value_changed), this);
    gtk_box_pack_start(GTK_BOX(box), spin, FALSE, FALSE, 0);
}

PageSelector::~PageSelector()
{
    if (idle)
        g_source_remove(idle);
}

void PageSelector::ImageChanged()
{
    Show();
}

void PageSelector::Show()
{
    WindowImage image = door->Image();
    pages = image.reduced && image.pages > 1 ? image.pages : 0;
    if (!pages) {
        gtk_widget_hide(spin);
        return;
    }
    g_signal_handlers_block_matched(spin, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    gtk_spin_button_set_range(GTK_SPIN_BUTTON(spin), 1, pages);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(spin), image.page);
    g_signal_handlers_unblock_matched(spin, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr, this);
    // The same value as before would not be written again, with another count.
    output(GTK_SPIN_BUTTON(spin), this);
    gchar *widest = page_text(pages, pages);
    gtk_entry_set_width_chars(GTK_ENTRY(spin), int(g_utf8_strlen(widest, -1)) + 1);
    g_free(widest);
    gtk_widget_show(spin);
}

gboolean PageSelector::output(GtkSpinButton *button, gpointer userdata)
{
    PageSelector *self = static_cast<PageSelector *>(userdata);
    gchar *text = page_text(gtk_spin_button_get_value_as_int(button), self->pages);
    if (strcmp(text, gtk_entry_get_text(GTK_ENTRY(button))) != 0)
        gtk_entry_set_text(GTK_ENTRY(button), text);
    g_free(text);
    return TRUE;
}

gint PageSelector::input(GtkSpinButton *button, gdouble *value, gpointer)
{
    // "3", "Page 3 of 9" and the translated forms all give their first number.
    const char *text = gtk_entry_get_text(GTK_ENTRY(button));
    const char *digits = text + strcspn(text, "0123456789");
    if (!*digits)
        return GTK_INPUT_ERROR;
    *value = strtod(digits, nullptr);
    return TRUE;
}

void PageSelector::value_changed(GtkSpinButton *button, gpointer userdata)
{
    PageSelector *self = static_cast<PageSelector *>(userdata);
    self->chosen = gtk_spin_button_get_value_as_int(button);
    if (!self->idle && !self->door->Closing())
        self->idle = g_idle_add(load_chosen, self);
}

gboolean PageSelector::load_chosen(gpointer userdata)
{
    PageSelector *self = static_cast<PageSelector *>(userdata);
    self->idle = 0;
    WindowImage image = self->door->Image();
    if (image.reduced && self->chosen != image.page && !self->door->Closing())
        self->door->LoadPage(self->chosen);
    // Loaded, failed or superseded: the page the window holds now.
    self->Show();
    return FALSE;
}
