// The status line: its three parts are set independently, and the busy bar pulses only
// while busy, stops with the widget and leaves the line's height as it is.
#include <gtest/gtest.h>
#include "tests/widgets/widgettest.h"
#include "widgets/statusline.h"

TEST(StatusLine, PartsAreIndependent)
{
    GtkWidget *w = statusline_new();
    g_object_ref_sink(w);
    StatusLine *line = STATUSLINE(w);
    statusline_set_state(line, "photo.jpg", FALSE);
    statusline_set_zoom(line, "100 %");
    statusline_set_readout(line, "Black 42 %  Ink 17 %");
    statusline_set_zoom(line, nullptr);
    EXPECT_STREQ("photo.jpg", statusline_get_state(line));
    EXPECT_STREQ("", statusline_get_zoom(line));
    EXPECT_STREQ("Black 42 %  Ink 17 %", statusline_get_readout(line));
    gtk_widget_destroy(w);
    g_object_unref(w);
}

TEST(StatusLine, BusyPulsesUntilIdleOrDestroyed)
{
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *w = statusline_new();
    gtk_container_add(GTK_CONTAINER(window), w);
    gtk_widget_show_all(window);
    StatusLine *line = STATUSLINE(w);
    EXPECT_FALSE(gtk_widget_get_visible(line->busy));
    GtkRequisition idle;
    gtk_widget_size_request(w, &idle);

    statusline_set_state(line, "Refining preview...", TRUE);
    statusline_set_state(line, "Refining preview...", TRUE); // a second busy state: one timer
    EXPECT_TRUE(statusline_get_busy(line));
    EXPECT_TRUE(gtk_widget_get_visible(line->busy));
    // The bar takes no height of its own: the picture above keeps its size.
    GtkRequisition busy;
    gtk_widget_size_request(w, &busy);
    EXPECT_EQ(idle.height, busy.height);
    run_for(250);

    statusline_set_state(line, "done", FALSE);
    EXPECT_FALSE(statusline_get_busy(line));
    EXPECT_FALSE(gtk_widget_get_visible(line->busy));

    // Destroyed while busy: the pulse timer goes with it (a late tick would touch freed memory).
    statusline_set_state(line, "Loading...", TRUE);
    gtk_widget_destroy(window);
    run_for(250);
}
