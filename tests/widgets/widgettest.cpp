// Widget test helpers. GTK starts once, before any test, in a private home folder so the
// file chooser and the thumbnail cache never touch the user's own files.
#include "tests/widgets/widgettest.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <gtest/gtest.h>
#include "support/pathsupport.h"

namespace {

// Lets a test body drive GTK step by step: input helpers move the pointer, queue an event or hand
// one straight to GTK, then call settle() so that handlers and redraws have run before the test
// goes on. A modal dialog blocks its caller in a nested main loop, so its answer is scheduled
// beforehand with answer_later(), whose timeout fires inside that loop. The functions returning
// callbacks supply those answers. The environment object sets the process up first, because the
// window helpers need the display it opens.
class GtkEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        char tmpl[] = "/tmp/inkpair-widgets-home.XXXXXX";
        home = mkdtemp(tmpl);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        g_mkdir_with_parents((home + "/.local/share").c_str(), 0700);
        // GLib reads these once and keeps them: asked first inside a test whose fixture has
        // its own folders, they would send GTK's later writes (the file chooser's settings)
        // into that test's folder after it was removed, recreating it in /tmp.
        g_get_home_dir();
        g_get_user_cache_dir();
        g_get_user_config_dir();
        g_get_user_data_dir();
        // Only the local file system: no desktop services are running under Xvfb.
        setenv("GIO_USE_VFS", "local", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        pathsupport_reset_cache();
        int argc = 1;
        // gtk_init_check may rewrite the argument array, so the name and the array are writable,
        // and static storage keeps them valid after SetUp returns.
        static char name[] = "widgets_tests";
        static char *args[] = { name, nullptr };
        char **argv = args;
        ASSERT_TRUE(gtk_init_check(&argc, &argv)) << "no X display";
    }
    void TearDown() override
    {
        std::string cmd = "rm -rf '" + home + "'";
        if (system(cmd.c_str()) != 0)
            fprintf(stderr, "could not remove %s\n", home.c_str());
    }
private:
    std::string home;
};

::testing::Environment *const gtk_env =
    ::testing::AddGlobalTestEnvironment(new GtkEnvironment);

// Monotonic time, so a change of the system clock neither stretches nor cuts a deadline.
// Microseconds are cut to whole milliseconds: 1234567 gives 1234.
gint64 now_ms()
{
    return g_get_monotonic_time() / 1000;
}

// One pending request, owned by its timeout source: answer_poll deletes it exactly where it
// returns FALSE and so ends the source.
struct Answer
{
    GType type;
    std::function<bool(GtkWidget *)> act;
    gint64 deadline;
};

// The answer is tried before the deadline is checked, so a late poll can still succeed. Returning
// TRUE keeps the timeout running for another try.
gboolean answer_poll(gpointer data)
{
    Answer *a = static_cast<Answer *>(data);
    GtkWidget *w = find_toplevel(a->type);
    if (w && a->act(w))
    {
        delete a;
        return FALSE;
    }
    if (now_ms() > a->deadline)
    {
        ADD_FAILURE() << "dialog of type " << g_type_name(a->type) << " was not answered";
        // The failure above does not stop the function, so the dialog still gets cancelled and the
        // blocked test can go on. w may be null or a toplevel that is no dialog.
        if (w && GTK_IS_DIALOG(w))
            gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
        delete a;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// The condition is tested after the queue is drained and before the deadline, so it is checked at
// least once, even with a timeout of 0.
bool run_until(std::function<bool()> cond, int timeout_ms)
{
    gint64 deadline = now_ms() + timeout_ms;
    for (;;)
    {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        if (cond())
            return true;
        if (now_ms() > deadline)
            return false;
        // A short sleep leaves the X server time to respond and timeouts time to fall due, without
        // spinning the processor.
        g_usleep(2000);
    }
}

// Handling events can queue redraws, and redrawing can cause new events, so one pass may not be
// enough. Each round waits for the server, drains the queue, then paints.
void settle()
{
    for (int i = 0; i < 3; ++i)
    {
        gdk_flush();
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        gdk_window_process_all_updates();
    }
    // Waits until the server has handled the drawing of the last round, which a screenshot would
    // otherwise miss.
    gdk_flush();
}

void run_for(int ms)
{
    gint64 deadline = now_ms() + ms;
    while (now_ms() < deadline)
    {
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        g_usleep(2000);
    }
    settle();
}

// Subclasses match too, so asking for GTK_TYPE_DIALOG also finds a message dialog. With several
// matches the last in the list wins. No reference is added for the caller.
GtkWidget *find_toplevel(GType type)
{
    GtkWidget *found = nullptr;
    GList *tops = gtk_window_list_toplevels();
    for (GList *l = tops; l; l = l->next)
    {
        GtkWidget *w = GTK_WIDGET(l->data);
        if (G_TYPE_CHECK_INSTANCE_TYPE(w, type) && gtk_widget_get_visible(w))
            found = w;
    }
    g_list_free(tops);
    return found;
}

// Returns at once, so call it before the code that opens the modal dialog. Whatever act captures
// by reference must live until the answer is given.
void answer_later(GType type, std::function<bool(GtkWidget *)> act, int timeout_ms)
{
    g_timeout_add(20, answer_poll, new Answer{ type, act, now_ms() + timeout_ms });
}

// The caller owns the returned pixbuf and must unref it.
GdkPixbuf *screenshot(GdkWindow *window)
{
    settle();
    int w, h;
    gdk_drawable_get_size(GDK_DRAWABLE(window), &w, &h);
    return gdk_pixbuf_get_from_drawable(nullptr, GDK_DRAWABLE(window), nullptr, 0, 0, 0, 0, w, h);
}

bool colour_bounds(GdkPixbuf *pb, guint8 r, guint8 g, guint8 b, int &x0, int &y0, int &x1,
                   int &y1)
{
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guint8 *pixels = gdk_pixbuf_get_pixels(pb);
    // Inverted start values let the first match set all four bounds. The bounds are inclusive: a
    // single match at (3, 4) gives x0 = x1 = 3 and y0 = y1 = 4. Without a match x1 stays -1, which
    // makes the result false.
    x0 = y0 = 1 << 30;
    x1 = y1 = -1;
    for (int y = 0; y < h; ++y)
    {
        for (int x = 0; x < w; ++x)
        {
            const guint8 *p = pixels + y * stride + x * n;
            if (p[0] == r && p[1] == g && p[2] == b)
            {
                x0 = MIN(x0, x);
                y0 = MIN(y0, y);
                x1 = MAX(x1, x);
                y1 = MAX(y1, y);
            }
        }
    }
    return x1 >= 0;
}

GdkPixbuf *solid_pixbuf(int width, int height, guint8 r, guint8 g, guint8 b)
{
    GdkPixbuf *pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    // The fill colour is packed as red, green, blue, alpha: (255, 128, 0) becomes 0xff8000ff.
    // Widening to guint32 first keeps a red of 128 or more from overflowing a signed int.
    gdk_pixbuf_fill(pb, (guint32(r) << 24) | (guint32(g) << 16) | (guint32(b) << 8) | 0xff);
    return pb;
}

void pointer_to(GdkWindow *window, int x, int y)
{
    int ox, oy;
    gdk_window_get_origin(window, &ox, &oy);
    // The warp takes screen coordinates: with the window's origin at (10, 20), the point (5, 6)
    // becomes (15, 26).
    gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), ox + x, oy + y);
    gdk_flush();
    run_until([&] {
        int px, py;
        gdk_window_get_pointer(window, &px, &py, nullptr);
        return px == x && py == y;
    }, 2000);
    settle();
}

void button(GdkWindow *window, int x, int y, int number, bool press)
{
    // Queued like an event from the server, without moving the pointer again (a warp would
    // add a motion of its own).
    GdkEvent *ev = gdk_event_new(press ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    // gdk_event_free drops a reference to the window, so the event needs one of its own.
    ev->button.window = GDK_WINDOW(g_object_ref(window));
    ev->button.send_event = TRUE;
    ev->button.time = GDK_CURRENT_TIME;
    ev->button.x = x;
    ev->button.y = y;
    int ox, oy;
    gdk_window_get_origin(window, &ox, &oy);
    ev->button.x_root = ox + x;
    ev->button.y_root = oy + y;
    ev->button.button = guint(number);
    ev->button.device = gdk_display_get_core_pointer(gdk_display_get_default());
    // The queue keeps a copy, so ev is freed here; settle() then delivers the copy.
    gdk_event_put(ev);
    gdk_event_free(ev);
    settle();
}

void scroll(GdkWindow *window, int x, int y, GdkScrollDirection direction)
{
    GdkEvent *ev = gdk_event_new(GDK_SCROLL);
    ev->scroll.window = GDK_WINDOW(g_object_ref(window));
    ev->scroll.send_event = TRUE;
    ev->scroll.time = GDK_CURRENT_TIME;
    ev->scroll.x = x;
    ev->scroll.y = y;
    ev->scroll.direction = direction;
    ev->scroll.device = gdk_display_get_core_pointer(gdk_display_get_default());
    // Dispatched directly rather than queued, so the handlers have run when this returns.
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    settle();
}

void key_event(GtkWidget *toplevel, guint keyval, guint state, bool press)
{
    GdkEvent *ev = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    ev->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    ev->key.send_event = TRUE;
    ev->key.time = GDK_CURRENT_TIME;
    ev->key.keyval = keyval;
    ev->key.state = state;
    GdkKeymapKey *keys = nullptr;
    gint n = 0;
    // Takes the first key that yields keyval in the current keymap. If there is none, the hardware
    // code stays 0 and only keyval identifies the key.
    if (gdk_keymap_get_entries_for_keyval(nullptr, keyval, &keys, &n) && n > 0)
        ev->key.hardware_keycode = guint16(keys[0].keycode);
    g_free(keys);
    gtk_main_do_event(ev);
    gdk_event_free(ev);
    settle();
}

// The toplevel must survive the press, since the release is built from its window.
void key_stroke(GtkWidget *toplevel, guint keyval, guint state)
{
    key_event(toplevel, keyval, state);
    key_event(toplevel, keyval, state, false);
}

void type_text(GtkWidget *toplevel, const char *text)
{
    // Steps by character, not byte, so a two-byte "é" is one stroke. The text must be valid UTF-8.
    for (const char *c = text; *c; c = g_utf8_next_char(c))
        key_stroke(toplevel, gdk_unicode_to_keyval(g_utf8_get_char(c)));
}

bool focus_toplevel(GtkWidget *toplevel)
{
    // Without a window manager GDK gives the focus itself.
    gdk_window_focus(gtk_widget_get_window(toplevel), GDK_CURRENT_TIME);
    return run_until([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(toplevel)); });
}

namespace {

struct ButtonSearch
{
    const char *label;
    GtkWidget *found;
};

void search_button(GtkWidget *w, gpointer data)
{
    ButtonSearch *s = static_cast<ButtonSearch *>(data);
    // gtk_container_forall cannot be stopped early, so the remaining calls return here and the
    // first match is kept.
    if (s->found)
        return;
    if (GTK_IS_BUTTON(w))
    {
        const char *l = gtk_button_get_label(GTK_BUTTON(w));
        if (l && strcmp(l, s->label) == 0)
        {
            s->found = w;
            return;
        }
    }
    // A button is itself a container, so one whose label differs is searched inside as well.
    // forall also visits internal children, which foreach would skip.
    if (GTK_IS_CONTAINER(w))
        gtk_container_forall(GTK_CONTAINER(w), search_button, s);
}

} // namespace

GtkWidget *find_button(GtkWidget *container, const char *label)
{
    ButtonSearch s = { label, nullptr };
    if (GTK_IS_CONTAINER(container))
        gtk_container_forall(GTK_CONTAINER(container), search_button, &s);
    return s.found;
}

std::string take(char *name)
{
    std::string s = name ? name : "<none>";
    g_free(name);
    return s;
}

std::string chooser_filename(GtkWidget *w)
{
    return take(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w)));
}

std::string chooser_folder(GtkWidget *w)
{
    return take(gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(w)));
}

std::function<bool(GtkWidget *)> select_and_respond(std::string name, int response)
{
    // std::function copies its callable; the shared flag keeps all copies agreeing that the
    // selection was already requested.
    auto asked = std::make_shared<bool>(false);
    return [=](GtkWidget *w) {
        if (!*asked)
        {
            gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(w), name.c_str());
            *asked = true;
        }
        // Until the chooser reports exactly this name, returning false asks for another poll. The
        // name must therefore be the full path, as the chooser returns it.
        if (chooser_filename(w) != name)
            return false;
        gtk_dialog_response(GTK_DIALOG(w), response);
        return true;
    };
}

std::string dialog_text(GtkWidget *dialog)
{
    gchar *text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    std::string s = text ? text : "";
    g_free(text);
    return s;
}

std::function<bool(GtkWidget *)> close_keeping_text(std::string &shown)
{
    // Holds a reference to the caller's string, which must outlive the answer. The text is read
    // before the response, after which the dialog may be destroyed.
    return [&shown](GtkWidget *w) {
        shown = dialog_text(w);
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    };
}

std::function<bool(GtkWidget *)> close_keeping_text(std::vector<std::string> &shown)
{
    return [&shown](GtkWidget *w) {
        shown.push_back(dialog_text(w));
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CLOSE);
        return true;
    };
}

std::function<bool(GtkWidget *)> respond(int response)
{
    return [=](GtkWidget *w) {
        gtk_dialog_response(GTK_DIALOG(w), response);
        return true;
    };
}
