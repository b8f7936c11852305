// The progress window: its bar on the owner thread and from a worker, the message label,
// and cancelling by button or by closing the window.
#include <atomic>
#include <thread>
#include <gtest/gtest.h>
#include "tests/widgets/widgettest.h"
#include "threads/errorqueue.h"
#include "widgets/progressbar.h"

namespace {

// Checks a progress window through a subclass that opens up its protected widgets and reads the
// bar's state. DoProgress() is the centre: it moves or pulses the bar and returns false once the
// user has cancelled. On the owner thread the bar changes at once, while calls from a worker are
// left for the main loop, so those tests must run the loop before they look at the bar.
class ProgressBarProbe : public ProgressBar
{
public:
    using ProgressBar::ProgressBar;
    using ProgressBar::bar;
    using ProgressBar::label;
    using ProgressBar::message;
    using ProgressBar::window;
    double fraction() { return gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar)); }
    bool pulsing() { return GTK_PROGRESS(bar)->activity_mode; }
};

TEST(ProgressBar, FractionOnTheOwnerThread)
{
    ProgressBarProbe p("Saving", false);
    EXPECT_TRUE(gtk_widget_get_visible(p.window));
    EXPECT_STREQ("Progress...", gtk_window_get_title(GTK_WINDOW(p.window)));
    EXPECT_DOUBLE_EQ(0.0, p.fraction());

    // 50 of 100 sets the fraction to 0.5. A total of 0, as used further down, has no fraction, so
    // the bar pulses instead.
    EXPECT_TRUE(p.DoProgress(50, 100));
    EXPECT_DOUBLE_EQ(0.5, p.fraction());
    EXPECT_FALSE(p.pulsing());

    EXPECT_TRUE(p.DoProgress(3, 0));
    EXPECT_TRUE(p.pulsing());
}

TEST(ProgressBar, ModalAndTransientForTheCallersWindow)
{
    GtkWidget *main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget *inside = gtk_label_new("preview");
    gtk_container_add(GTK_CONTAINER(main), inside);
    {
        // Gets the label inside the window, not the window, and has to find the toplevel itself.
        // The inner block ends the progress window before its parent is destroyed.
        ProgressBarProbe p("Saving", true, inside, true);
        EXPECT_EQ(GTK_WINDOW(main), gtk_window_get_transient_for(GTK_WINDOW(p.window)));
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(p.window)));
    }
    gtk_widget_destroy(main);
}

TEST(ProgressBar, OneStepAfterConstructionFillsTheBar)
{
    ProgressBarProbe p(nullptr, false);
    EXPECT_TRUE(p.DoProgress());
    // Without arguments a single step counts as the whole job.
    EXPECT_DOUBLE_EQ(1.0, p.fraction());
}

TEST(ProgressBar, MessageLabel)
{
    ProgressBarProbe without(nullptr, false);
    EXPECT_EQ(nullptr, without.label);
    // No label is created later on: the text is only stored when construction had no message.
    without.SetMessage("Later");
    EXPECT_STREQ("Later", without.message);
    EXPECT_EQ(nullptr, without.label);

    ProgressBarProbe with("First", false);
    ASSERT_NE(nullptr, with.label);
    EXPECT_STREQ("First", gtk_label_get_text(GTK_LABEL(with.label)));
    with.SetMessage("Second");
    EXPECT_STREQ("Second", gtk_label_get_text(GTK_LABEL(with.label)));
    with.SetMessage(nullptr);
    EXPECT_EQ(nullptr, with.message);
}

TEST(ProgressBar, CancelButtonStopsEveryLaterStep)
{
    ProgressBarProbe p("Saving", true);
    GtkWidget *cancel = find_button(p.window, GTK_STOCK_CANCEL);
    ASSERT_NE(nullptr, cancel);
    EXPECT_TRUE(p.DoProgress(1, 10));
    gtk_button_clicked(GTK_BUTTON(cancel));
    // Cancelling sticks, whichever form of DoProgress() is called: with a fraction, pulsing or a
    // plain step.
    EXPECT_FALSE(p.DoProgress(2, 10));
    EXPECT_FALSE(p.DoProgress(0, 0));
    EXPECT_FALSE(p.DoProgress());
}

TEST(ProgressBar, ClosingTheWindowCancelsAndKeepsItAlive)
{
    ProgressBarProbe p("Saving", true);
    GdkEvent *ev = gdk_event_new(GDK_DELETE);
    // gdk_event_free() drops a reference on the event's window, so the event needs one of its own.
    ev->any.window = GDK_WINDOW(g_object_ref(p.window->window));
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    settle();
    // GTK destroys a window on a delete event unless a handler stops it, and the bar is still used
    // after this.
    EXPECT_TRUE(GTK_IS_WINDOW(p.window));
    EXPECT_FALSE(p.DoProgress(5, 10));
    // The bar still moves to 5 of 10; only the return value tells of the cancel.
    EXPECT_DOUBLE_EQ(0.5, p.fraction());
}

TEST(ProgressBar, UpdatesFromAnotherThreadRunOnTheMainLoop)
{
    ProgressBarProbe p(nullptr, true);
    std::atomic<bool> answer(false);
    std::thread worker([&] { answer = p.DoProgress(25, 100); });
    // The main thread is blocked here, so DoProgress() must not wait for the main loop or both
    // threads would hang.
    worker.join();
    EXPECT_TRUE(answer);
    // Nothing touched GTK on the worker: the bar moves once the main loop runs.
    EXPECT_DOUBLE_EQ(0.0, p.fraction());
    EXPECT_TRUE(run_until([&] { return p.fraction() == 0.25; }));
}

TEST(ProgressBar, DestroyedWithUpdatesStillScheduled)
{
    auto *p = new ProgressBarProbe(nullptr, false);
    std::thread worker([&] {
        for (int i = 0; i < 50; ++i)
            p->DoProgress(i, 50);
    });
    worker.join();
    // Up to 50 updates are still scheduled at this point. Running the loop afterwards shows that
    // none of them reaches the deleted object.
    delete p;
    run_for(30);
}

TEST(ProgressBar, ErrorMessageGoesToTheErrorQueue)
{
    ProgressBar p(nullptr, false);
    // Empties the queue first, so that messages left by earlier tests don't mix with this one.
    ErrorQueue.GetMessages();
    p.ErrorMessage("Disk full");
    // Taken before the main loop runs, so the queue's dialog finds nothing to show.
    EXPECT_EQ("Disk full", ErrorQueue.GetMessages());
    run_for(10);
}

} // namespace
