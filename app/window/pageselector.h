// The page of a document the window shows: a spin button reading "Page N of M" under the load
// button, there only while the loaded file has several pages that can be chosen. Choosing a
// page loads it as any image is loaded; when that fails, the image stays as it was and the
// selector goes back to its page.
#ifndef INKPAIR_PAGESELECTOR_H
#define INKPAIR_PAGESELECTOR_H

#include <gtk/gtk.h>

class WindowDoor;

class PageSelector
{
public:
    // Packs the (hidden) spin button into box.
    PageSelector(WindowDoor *door, GtkWidget *box);
    ~PageSelector();
    // A new image, or another page of it: the selector shows its page and count.
    void ImageChanged();

    GtkWidget *spin;
private:
    // The page and count of the window's image, without loading anything.
    void Show();
    static void value_changed(GtkSpinButton *button, gpointer userdata);
    static gboolean output(GtkSpinButton *button, gpointer userdata);
    static gint input(GtkSpinButton *button, gdouble *value, gpointer userdata);
    static gboolean load_chosen(gpointer userdata);
    WindowDoor *door;
    int pages;          // as shown
    int chosen;         // the page to load next
    unsigned int idle;  // the pending load of the chosen page, or 0
    PageSelector(const PageSelector &) = delete;
    PageSelector &operator=(const PageSelector &) = delete;
};

#endif
