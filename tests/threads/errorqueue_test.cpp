// The error message queues: joining and emptying, and the dialogs shown on the main loop,
// which the test answers itself by finding them among the toplevel windows.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>
#include "support/debug.h"
#include "tests/fixtures/testfixtures.h"
#include "tests/threads/threadtesthelpers.h"
#include "threads/errorqueue.h"

namespace {

// Finds message dialogs as they open and closes them once the test says so.
class DialogAnswerer
{
public:
    // A snapshot taken when the dialog is first polled, so a test can check it after the dialog is
    // gone.
    struct Seen
    {
        std::string text;
        int type;
        bool modal;
        GtkWindow *transientfor;
        int opendialogs;   // message dialogs on screen, this one included
        std::string title;
        int buttons;
    };
    // ready(index) is asked on every poll while dialog number index is open.
    typedef std::function<bool(int index)> Ready;
    explicit DialogAnswerer(Ready ready = Ready()) : ready(ready)
    {
        // The timer sits on the default main context, so it also fires inside a dialog's nested
        // main loop, while the code that opened the dialog is still waiting for an answer. It
        // holds a plain pointer to this object, hence the removal in the destructor.
        source = g_timeout_add(5, Poll, this);
    }
    ~DialogAnswerer() { g_source_remove(source); }
    std::vector<Seen> seen;
private:
    static gboolean Poll(gpointer data)
    {
        DialogAnswerer *self = static_cast<DialogAnswerer *>(data);
        GList *toplevels = gtk_window_list_toplevels();
        // Collected first and handled after the loop, so that open is the full count before a Seen
        // records it.
        std::vector<GtkWidget *> dialogs;
        int open = 0;
        for (GList *l = toplevels; l; l = l->next) {
            GtkWidget *w = GTK_WIDGET(l->data);
            if (!GTK_IS_MESSAGE_DIALOG(w) || !gtk_widget_get_visible(w))
                continue;
            ++open;
            // A dialog may still be visible on the next poll after its response; the mark keeps it
            // from being answered twice, though it still counts as open.
            if (!g_object_get_data(G_OBJECT(w), "answered"))
                dialogs.push_back(w);
        }
        g_list_free(toplevels);
        for (GtkWidget *w : dialogs) {
            // Stored as index + 1, because missing data reads as 0: a new dialog gives -1, the
            // first one stores 1 and reads back as 0.
            int index = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(w), "index")) - 1;
            if (index < 0) {
                gchar *text = nullptr;
                GtkMessageType type = GTK_MESSAGE_OTHER;
                // g_object_get hands out a copy of the text, which is freed below.
                g_object_get(G_OBJECT(w), "text", &text, "message-type", &type, NULL);
                const char *title = gtk_window_get_title(GTK_WINDOW(w));
                GList *buttons = gtk_container_get_children(
                    GTK_CONTAINER(gtk_dialog_get_action_area(GTK_DIALOG(w))));
                self->seen.push_back({text ? text : "", int(type), bool(gtk_window_get_modal(GTK_WINDOW(w))),
                                      gtk_window_get_transient_for(GTK_WINDOW(w)), open,
                                      title ? title : "", int(g_list_length(buttons))});
                // Frees the list only; the buttons belong to the dialog.
                g_list_free(buttons);
                g_free(text);
                index = int(self->seen.size()) - 1;
                g_object_set_data(G_OBJECT(w), "index", GINT_TO_POINTER(index + 1));
            }
            // Without a ready function the dialog is answered on the poll that finds it.
            if (!self->ready || self->ready(index)) {
                // Marked before the response, whose handlers run inside the call.
                g_object_set_data(G_OBJECT(w), "answered", GINT_TO_POINTER(1));
                gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
            }
        }
        // Keeps the timer running for later dialogs.
        return TRUE;
    }
    Ready ready;
    guint source;
};

// Runs the default main context without blocking and sleeps only when nothing was due. The
// deadline is looked at between iterations, so it does not cut short one that is held in a
// dialog's nested loop.
bool run_main_loop_until(std::function<bool()> cond, int ms = DEADLINE_MS)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Lets pending callbacks run, to show that they open nothing more.
void run_main_loop_for(int ms)
{
    run_main_loop_until([] { return false; }, ms);
}

class ErrorDialogTest : public ::testing::Test
{
protected:
    // Unlike gtk_init, this reports a missing display instead of ending the program, and the
    // failed assertion keeps the test body from running. It also opens the display that the
    // logging-only test must not find.
    void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display"; }
};

} // namespace

TEST(ErrorMessageQueue, GetMessagesJoinsInOrderAndEmpties)
{
    // Line feeds go between messages, so an empty first text still yields "\nx", while a null adds
    // neither text nor line.
    const struct { const char *name; std::vector<const char *> in; const char *out; } cases[] = {
        {"empty", {}, ""},
        {"one, no trailing line feed", {"one"}, "one"},
        {"three in order", {"a", "b", "c"}, "a\nb\nc"},
        {"empty text kept", {"", "x"}, "\nx"},
        {"null ignored", {"a", nullptr, "b"}, "a\nb"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ErrorMessageQueue queue;
        for (const char *m : c.in)
            queue.AddMessage(m);
        EXPECT_EQ(queue.GetMessages(), c.out);
        EXPECT_EQ(queue.GetMessages(), "") << "the queue is emptied";
        // The next message must not start with a line feed left over from the earlier ones.
        queue.AddMessage("next");
        EXPECT_EQ(queue.GetMessages(), "next");
    }
}

TEST(ErrorMessageQueue, KeepsEachThreadsOrder)
{
    ErrorMessageQueue queue;
    const int threads = 4, each = 200;
    std::vector<std::thread> adders;
    // t is captured by value, since the loop changes it while the threads run.
    for (int t = 0; t < threads; ++t)
        adders.emplace_back([&queue, t] {
            for (int i = 0; i < each; ++i)
                queue.AddMessage((std::to_string(t) + ":" + std::to_string(i)).c_str());
        });
    for (auto &a : adders)
        a.join();
    std::stringstream all(queue.GetMessages());
    // The number expected next from each thread; how the threads interleave is left open.
    std::vector<int> next(threads, 0);
    std::string line;
    int lines = 0;
    while (std::getline(all, line)) {
        int t = std::stoi(line.substr(0, line.find(':')));
        int i = std::stoi(line.substr(line.find(':') + 1));
        EXPECT_EQ(i, next[t]) << line;
        // Set from the line just read, so one lost message gives one failure and not one for each
        // line after it.
        next[t] = i + 1;
        ++lines;
    }
    // Catches messages lost at the end of a thread's run, which the order check cannot see.
    EXPECT_EQ(lines, threads * each);
}

// Runs before the tests below open the display.
TEST(ErrorDialogQueue, WithoutADisplayOnlyLogs)
{
    if (gdk_display_get_default())
        GTEST_SKIP() << "GTK already has a display in this process";
    LogCapture log(1);
    ErrorDialogQueue queue;
    queue.AddMessage("No screen");
    // The queue empties only once its main loop callback has taken the message, here without a
    // dialog to wait for.
    EXPECT_TRUE(run_main_loop_until([&] { return queue.IsEmpty(); }));
    EXPECT_TRUE(log.Contains("No screen\n")) << log.Text();
}

TEST_F(ErrorDialogTest, QueuedMessagesShowInOneDialogAndAreLogged)
{
    LogCapture log(2);
    GtkWidget *parent = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    {
        // The inner block ends the queue and the answerer before the parent window is destroyed.
        ErrorDialogQueue queue(GTK_WINDOW(parent));
        queue.AddMessage("First");
        // Must appear literally, neither read as a format string nor as markup.
        queue.AddMessage("50% of %s <b>");
        queue.AddMessage("Third");
        // The main loop has not run since the messages were added, so the first callback finds all
        // three.
        DialogAnswerer answerer;
        ASSERT_TRUE(run_main_loop_until([&] { return answerer.seen.size() == 1; }));
        run_main_loop_for(100);
        ASSERT_EQ(answerer.seen.size(), 1u) << "the later callbacks find the queue empty";
        const DialogAnswerer::Seen &d = answerer.seen[0];
        EXPECT_EQ(d.text, "First\n50% of %s <b>\nThird");
        EXPECT_EQ(d.type, int(GTK_MESSAGE_ERROR));
        EXPECT_TRUE(d.modal);
        EXPECT_EQ(d.transientfor, GTK_WINDOW(parent));
        EXPECT_EQ(d.title, "InkPair error");
        EXPECT_EQ(d.buttons, 1);
    }
    gtk_widget_destroy(parent);
    // The text is logged when it is queued and again, joined with the others, when it is shown.
    EXPECT_TRUE(log.Contains("***Queuing error message: 50% of %s <b>\n")) << log.Text();
    EXPECT_TRUE(log.Contains("First\n50% of %s <b>\nThird\n")) << log.Text();
}

TEST_F(ErrorDialogTest, MessageAddedWhileOpenGetsASecondDialogAfterTheFirst)
{
    ErrorDialogQueue queue;
    queue.AddMessage("Only");
    bool added = false;
    auto addedat = std::chrono::steady_clock::now();
    DialogAnswerer answerer([&](int index) {
        if (index > 0)
            return true;
        // From the dialog's own nested main loop, as a handler would; the dialog then stays
        // open long enough for the new message's callback to run.
        if (!added) {
            queue.AddMessage("Later");
            added = true;
            addedat = std::chrono::steady_clock::now();
        }
        // With BLOCKED_MS at 50 and a poll every 5 ms, this gives the new callback several chances
        // to open a dialog too early.
        return std::chrono::steady_clock::now() - addedat >= std::chrono::milliseconds(BLOCKED_MS);
    });
    ASSERT_TRUE(run_main_loop_until([&] { return answerer.seen.size() == 2; }));
    EXPECT_EQ(answerer.seen[0].text, "Only");
    EXPECT_EQ(answerer.seen[1].text, "Later");
    EXPECT_EQ(answerer.seen[1].opendialogs, 1) << "shown after the first has closed, not on top of it";
    // This queue was made without a parent window.
    EXPECT_EQ(answerer.seen[1].transientfor, nullptr);
}

// The process-wide queue: a worker thread's message waits while a dialog is open.
TEST_F(ErrorDialogTest, WorkerThreadWaitsForTheOpenDialog)
{
    // Added on the main thread before the loop runs, so this call must return without waiting for
    // its dialog.
    ErrorQueue.AddMessage("From main");
    std::thread worker;
    std::atomic<bool> workerdone{false};
    // Starts as true so that the test fails if the answerer never gets to sample it.
    bool donebeforeclose = true;
    auto firstseen = std::chrono::steady_clock::now();
    DialogAnswerer answerer([&](int index) {
        if (index > 0)
            return true;
        // Not joinable means not started yet: the first poll of the open dialog starts the worker,
        // once.
        if (!worker.joinable()) {
            firstseen = std::chrono::steady_clock::now();
            worker = std::thread([&] {
                ErrorQueue.AddMessage("From worker");
                // Reached only after AddMessage has returned, so it tells whether the worker was
                // held.
                workerdone = true;
            });
            return false;
        }
        if (std::chrono::steady_clock::now() - firstseen < std::chrono::milliseconds(BLOCKED_MS))
            return false;
        // Sampled just before the dialog is answered, when the worker has had at least BLOCKED_MS
        // to get through.
        donebeforeclose = workerdone;
        return true;
    });
    // Kept in a variable and asserted after the join: leaving the test early would destroy a
    // joinable std::thread, which ends the program.
    bool shown = run_main_loop_until([&] { return answerer.seen.size() == 2; });
    if (worker.joinable())
        worker.join();
    ASSERT_TRUE(shown);
    EXPECT_FALSE(donebeforeclose) << "AddMessage must wait for the dialog to close";
    EXPECT_EQ(answerer.seen[0].text, "From main");
    EXPECT_EQ(answerer.seen[1].text, "From worker");
}
