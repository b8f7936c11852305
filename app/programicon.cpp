// An installation under a prefix the desktop does not search has an icon no theme lists.
#include "app/programicon.h"

#include <string>
#include "support/datafolders.h"
#include "support/debug.h"

void set_program_icon(GtkWindow *window)
{
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "inkpair")) {
        gtk_window_set_icon_name(window, "inkpair");
        return;
    }
    std::string file = find_data_folder("icons/hicolor/scalable/apps", "data") + "/inkpair.svg";
    GError *error = nullptr;
    if (!gtk_window_set_icon_from_file(window, file.c_str(), &error)) {
        Debug[2] << "Warning: no window icon: " << (error ? error->message : file) << std::endl;
        if (error)
            g_error_free(error);
        gtk_window_set_icon_name(window, "inkpair");
    }
}
