// SimpleCombo: the option table, restoring the choice when the options are replaced, what
// is reported when the user chooses, and the tooltips.
#include <memory>
#include <gtest/gtest.h>
#include "tests/widgets/widgettest.h"
#include "widgets/simplecombo.h"

namespace {

// Covers the option table on its own, then the combo built from it. Tests fill a
// SimpleComboOptions, let make() build the combo and connect the counter, and then set the choice
// by code or through the menu with choose(). The combo works from its own copy of the table, so
// the caller's may change or go away. Expected values of the counter are running totals within a
// test.
void count_changed(GtkWidget *, gpointer data) { ++*static_cast<int *>(data); }

// Menu items stand in the order of the options, so an option's index finds its item. The item
// stays owned by the menu; only the list is freed.
GtkWidget *menu_item(SimpleCombo *combo, int index)
{
    GList *items = gtk_container_get_children(GTK_CONTAINER(combo->menu));
    GtkWidget *item = GTK_WIDGET(g_list_nth_data(items, guint(index)));
    g_list_free(items);
    return item;
}

// As the user does it: highlight an item of the menu and activate it.
void choose(SimpleCombo *combo, int index)
{
    GtkWidget *item = menu_item(combo, index);
    gtk_menu_shell_select_item(GTK_MENU_SHELL(combo->menu), item);
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(combo->menu), item, TRUE);
    settle();
}

class SimpleComboTest : public ::testing::Test
{
protected:
    void SetUp() override { window = gtk_window_new(GTK_WINDOW_TOPLEVEL); }
    void TearDown() override
    {
        gtk_widget_destroy(window);
        settle();
    }
    // The window holds one child, so call it once per test and use simplecombo_set_opts() to
    // replace options. The counter is connected after construction and sees nothing of it.
    SimpleCombo *make(SimpleComboOptions &opts)
    {
        GtkWidget *w = simplecombo_new(opts);
        gtk_container_add(GTK_CONTAINER(window), w);
        gtk_widget_show_all(window);
        g_signal_connect(w, "changed", G_CALLBACK(count_changed), &changes);
        settle();
        return SIMPLECOMBO(w);
    }
    GtkWidget *window = nullptr;
    int changes = 0;
};

TEST(SimpleComboOptions, IndexingAndDeepCopy)
{
    SimpleComboOptions opts;
    opts.Add("a", "Alpha", "first");
    opts.Add("b", "Beta");
    opts.Add(nullptr, "Gamma", nullptr, true);
    EXPECT_EQ(3, opts.Count());
    EXPECT_STREQ("Beta", opts[1]->label);
    EXPECT_EQ(nullptr, opts[1]->tooltip);
    EXPECT_EQ(nullptr, opts[2]->key);
    EXPECT_TRUE(opts[2]->repeatable);
    // With three options the valid indexes are 0 to 2, so 3 is the first one past the end.
    for (int bad : { 3, -1, 100 })
    {
        SCOPED_TRACE(bad);
        // The exception is a plain string; catching it by hand lets the text be compared as well
        // as the type.
        try
        {
            opts[bad];
            ADD_FAILURE() << "no exception";
        }
        catch (const char *msg)
        {
            EXPECT_STREQ("SimpleComboOptions::[] Index out of range", msg);
        }
    }

    auto copy = std::make_unique<SimpleComboOptions>(opts);
    // Writes into the original's own text, turning it into "Xlpha". A copy that shared the pointer
    // would change too.
    opts[0]->label[0] = 'X';
    EXPECT_STREQ("Alpha", (*copy)[0]->label);
    EXPECT_STREQ("first", (*copy)[0]->tooltip);
    EXPECT_TRUE((*copy)[2]->repeatable);
    // The links must lead to the copy's own options, not back into the table it was made from.
    EXPECT_EQ((*copy)[1], (*copy)[0]->NextOption());
    EXPECT_EQ((*copy)[0], (*copy)[1]->PrevOption());
    EXPECT_EQ(nullptr, (*copy)[2]->NextOption());

    SimpleComboOptions empty;
    EXPECT_EQ(nullptr, empty.FirstOption());
    EXPECT_THROW(empty[0], const char *);
}

TEST_F(SimpleComboTest, KeepsItsOwnCopyOfTheOptions)
{
    auto opts = std::make_unique<SimpleComboOptions>();
    opts->Add("none", "No proofing");
    opts->Add("print", "Simulate Print");
    SimpleCombo *combo = make(*opts);
    // Frees the caller's table while the combo lives on, so the keys read below can only come from
    // its copy.
    opts.reset();
    simplecombo_set_index(combo, 1);
    EXPECT_STREQ("print", simplecombo_get_key(combo));
    EXPECT_TRUE(simplecombo_set_key(combo, "none"));
    EXPECT_EQ(0, simplecombo_get_index(combo));
    // An unknown or null key returns false and leaves the index where it was.
    EXPECT_FALSE(simplecombo_set_key(combo, "missing"));
    EXPECT_FALSE(simplecombo_set_key(combo, nullptr));
    EXPECT_EQ(0, simplecombo_get_index(combo));

    // Out of range: logged and ignored.
    simplecombo_set_index(combo, 5);
    EXPECT_EQ(0, simplecombo_get_index(combo));
}

TEST_F(SimpleComboTest, RebuildingKeepsTheChoiceByKeyElseByPosition)
{
    SimpleComboOptions first;
    first.Add("a", "A");
    first.Add("b", "B");
    SimpleCombo *combo = make(first);
    simplecombo_set_key(combo, "b");
    // Taken after the key was set, so the check covers the rebuilding alone.
    int before = changes;

    SimpleComboOptions second;
    second.Add("x", "X");
    second.Add("y", "Y");
    second.Add("b", "B again");
    simplecombo_set_opts(combo, second);
    // Key "b" moves from position 1 to 2 and the choice goes with it. Keeping the position would
    // have given "y".
    EXPECT_EQ(2, simplecombo_get_index(combo));
    EXPECT_EQ(before, changes) << "rebuilding reports nothing";

    // Options without keys (none or empty) keep the position.
    SimpleComboOptions unnamed;
    unnamed.Add(nullptr, "One");
    unnamed.Add("", "Two");
    unnamed.Add(nullptr, "Three");
    unnamed.Add(nullptr, "Four");
    simplecombo_set_opts(combo, unnamed);
    EXPECT_EQ(0, simplecombo_get_index(combo)) << "key b is gone: the first entry";
    // Index 1 has an empty key, which must count as no key. Index 0 is left out because it is also
    // the fallback and would prove nothing.
    for (int index : { 2, 1, 3 })
    {
        SCOPED_TRACE(index);
        simplecombo_set_index(combo, index);
        simplecombo_set_opts(combo, unnamed);
        EXPECT_EQ(index, simplecombo_get_index(combo));
    }
}

TEST_F(SimpleComboTest, ChoosingTheCurrentOptionAgainReportsOnlyWhenRepeatable)
{
    SimpleComboOptions opts;
    opts.Add("once", "Once");
    opts.Add("again", "Again", nullptr, true);
    SimpleCombo *combo = make(opts);

    // "reported" is the total so far: choosing "Once" again leaves it at 1, while every choice of
    // "Again" adds one.
    struct { const char *name; int choice; int reported; } steps[] = {
        { "first choice", 0, 1 },
        { "same, not repeatable", 0, 1 },
        { "other entry", 1, 2 },
        { "same, repeatable", 1, 3 },
        { "and again", 1, 4 },
        { "back", 0, 5 },
    };
    for (auto s : steps)
    {
        SCOPED_TRACE(s.name);
        choose(combo, s.choice);
        EXPECT_EQ(s.choice, simplecombo_get_index(combo));
        EXPECT_EQ(s.reported, changes);
    }

    // Dismissing the menu over the repeatable entry chooses nothing.
    choose(combo, 1);
    int before = changes;
    // Highlighting without activating, then cancelling, is what a user does by opening the menu
    // and leaving it.
    gtk_menu_shell_select_item(GTK_MENU_SHELL(combo->menu), menu_item(combo, 1));
    gtk_menu_shell_cancel(GTK_MENU_SHELL(combo->menu));
    settle();
    EXPECT_EQ(before, changes);
}

TEST_F(SimpleComboTest, TooltipOfTheChosenOption)
{
    SimpleComboOptions opts;
    opts.Add("plain", "Plain");
    opts.Add("tipped", "Tipped", "Shows paper white as the press paper");
    opts.Add("empty", "Empty tip", "");
    SimpleCombo *combo = make(opts);

    choose(combo, 1);
    EXPECT_TRUE(combo->tooltips->enabled);
    GtkTooltipsData *data = gtk_tooltips_data_get(combo->optionmenu);
    ASSERT_NE(nullptr, data);
    EXPECT_STREQ("Shows paper white as the press paper", data->tip_text);
    EXPECT_STREQ("Shows paper white as the press paper", data->tip_private);

    choose(combo, 0);
    // An option without a tooltip switches the combo's tooltips off, so the previous option's text
    // isn't shown for it. Choosing a tipped option must switch them on again.
    EXPECT_FALSE(combo->tooltips->enabled);
    choose(combo, 1);
    EXPECT_TRUE(combo->tooltips->enabled);
    choose(combo, 2);
    // An empty tooltip counts as none.
    EXPECT_FALSE(combo->tooltips->enabled);
}

} // namespace
