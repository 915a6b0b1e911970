// The dialog's prompt and message box under a private X server: answers by
// button and by closing the window from the window manager.
#include <gtest/gtest.h>

#include <functional>

#include "vexmo-gtk.h"
#include "xvfb.h"

namespace {

// Drives the dialogs from inside their own event loop. A test puts a function into the shared
// answer, starts answer_window as a 20 ms timer and then calls the dialog function, which comes
// back after the dialog has been answered. The timer polls the top-level windows until a visible
// dialog turns up and hands it to answer. One X server and one toolkit start, both noted in the
// globals, serve the whole suite.
ovk_test::Xvfb* server;
bool toolkit_ready;
std::function<void(GtkWindow*)> answer;

// Finds the newest visible top-level window and answers it.
gboolean answer_window(gpointer)
{
    // The caller owns the list but not the windows in it, so both ways out free the list alone.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (gtk_widget_get_visible(GTK_WIDGET(window)) && GTK_IS_DIALOG(window)) {
            // The walk stops here: the answer may destroy windows that the list still points to.
            answer(window);
            g_list_free(windows);
            return G_SOURCE_REMOVE;
        }
    }
    g_list_free(windows);
    // No dialog yet: the timer stays and looks again 20 ms later.
    return G_SOURCE_CONTINUE;
}

// Clicks the button with that label in a dialog.
std::function<void(GtkWindow*)> click(const char* label)
{
    // The lambda keeps the pointer and not a copy of the text, so the label must outlive the
    // click; string literals do.
    return [label](GtkWindow* window) {
        // The button for response 1 leads to the box that holds its siblings, so "No" is found
        // through "Yes". A dialog without a response 1 cannot be answered this way.
        GtkWidget* area = gtk_widget_get_parent(gtk_dialog_get_widget_for_response(GTK_DIALOG(window), 1));
        GList* buttons = gtk_container_get_children(GTK_CONTAINER(area));
        for (GList* b = buttons; b; b = b->next)
            if (!strcmp(gtk_button_get_label(GTK_BUTTON(b->data)), label))
                gtk_button_clicked(GTK_BUTTON(b->data));
        g_list_free(buttons);
    };
}

void close_window(GtkWindow* window)
{
    gtk_window_close(window);
}

class Dialogs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        server = new ovk_test::Xvfb;
        int argc = 0;
        char** argv = nullptr;
        // GTK is started only when the server has a display name.
        toolkit_ready = !server->display().empty() && gtk_init_check(&argc, &argv);
    }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override
    {
        if (!toolkit_ready) {
            if (getenv("CI"))
                FAIL() << "no X server (Xvfb) could be started";
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        }
    }
    int prompt(int yes_no, std::function<void(GtkWindow*)> how)
    {
        answer = std::move(how);
        // The timer must be in place before the call below, which waits for the answer.
        g_timeout_add(20, answer_window, nullptr);
        return prompt_dialog(yes_no, "Orvex: Question", "Go on?");
    }
};

TEST_F(Dialogs, PromptAnswers)
{
    EXPECT_EQ(prompt(1, click("Yes")), 1);
    EXPECT_EQ(prompt(1, click("No")), 0);
    EXPECT_EQ(prompt(0, click("OK")), 1);
    // Closed from the window manager: No, or OK where there is only OK.
    EXPECT_EQ(prompt(1, close_window), 0);
    EXPECT_EQ(prompt(0, close_window), 1);
}

TEST_F(Dialogs, ErrorWriterShowsAPromptTitledOrvexError)
{
    std::string title, text;
    // Title and text are copied before OK is clicked, while the widgets still exist.
    answer = [&](GtkWindow* window) {
        title = gtk_window_get_title(window);
        GList* children = gtk_container_get_children(
            GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(window))));
        for (GList* c = children; c; c = c->next)
            if (GTK_IS_LABEL(c->data))
                text = gtk_label_get_text(GTK_LABEL(c->data));
        g_list_free(children);
        click("OK")(window);
    };
    g_timeout_add(20, answer_window, nullptr);
    print_debug_gtk("No matching %s found!\n", "queue/printer");
    EXPECT_EQ(title, "Orvex: Error");
    EXPECT_EQ(text, "No matching queue/printer found!\n");
}

TEST_F(Dialogs, MessageBoxesAreNewEachTimeAndCloseLikeOK)
{
    answer = click("OK");
    g_timeout_add(20, answer_window, nullptr);
    do_msgbox("Saved", "Your settings were saved.");
    answer = close_window;
    // The first timer removed itself with its answer, so the second box needs a new one.
    g_timeout_add(20, answer_window, nullptr);
    do_msgbox("Saved", "Again.");
    int visible = 0;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next)
        visible += gtk_widget_get_visible(GTK_WIDGET(w->data));
    g_list_free(windows);
    EXPECT_EQ(visible, 0);
}

}  // namespace
