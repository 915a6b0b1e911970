// Test helpers for the print dialog under a private X server: the
// registry's installation tree with the dialog's description, pictures and
// PPD fixture, a home directory of its own, and a child process per run in
// which the library starts, the main dialog is loaded and shown as vexmo
// shows it, and the test drives the widgets by their builder names.
// Library messages are collected instead of shown.
#ifndef OVK_TEST_DIALOG_FIXTURE_H
#define OVK_TEST_DIALOG_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdarg>
#include <dirent.h>
#include <functional>
#include <string>
#include <vector>

#include "callbacks.h"
#include "ppd.h"
#include "printsys.h"
#include "registry/registry-fixture.h"
#include "sandbox.h"
#include "xvfb.h"

namespace ovk_test {

// Every library message of the child, in order.
inline std::vector<std::string> dialog_messages;

inline int collect_message(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    char* text = g_strdup_vprintf(format, ap);
    va_end(ap);
    dialog_messages.push_back(text);
    fprintf(stderr, "message: %s\n", text);
    g_free(text);
    return 0;
}

// Runs the pending toolkit events.
inline void pump()
{
    for (int i = 0; i < 3; i++)
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
}

// A widget of either dialog by its name.
inline GtkWidget* dialog_widget(const char* name)
{
    GtkWidget* w = main_widget(name);
    if (!w)
        w = properties_widget(name);
    if (!w)
        ADD_FAILURE() << "no widget " << name;
    return w;
}

inline void set_active(const char* name, bool on = true)
{
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dialog_widget(name)), on);
    pump();
}

inline bool is_active(const char* name)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(dialog_widget(name)));
}

inline void set_text(const char* name, const char* text)
{
    gtk_entry_set_text(GTK_ENTRY(dialog_widget(name)), text);
    pump();
}

inline std::string text_of(const char* name)
{
    GtkWidget* w = dialog_widget(name);
    return GTK_IS_LABEL(w) ? gtk_label_get_text(GTK_LABEL(w)) : gtk_entry_get_text(GTK_ENTRY(w));
}

inline void click(const char* name)
{
    gtk_button_clicked(GTK_BUTTON(dialog_widget(name)));
    pump();
}

// The rows of a combo box's list.
inline std::vector<std::string> combo_rows(const char* name)
{
    std::vector<std::string> rows;
    GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(dialog_widget(name)));
    GtkTreeIter iter;
    for (bool ok = gtk_tree_model_get_iter_first(model, &iter); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
        gchar* text = nullptr;
        gtk_tree_model_get(model, &iter, 0, &text, -1);
        rows.push_back(text ? text : "");
        g_free(text);
    }
    return rows;
}

// The advanced tree as "label=choice" lines, indented by depth.
inline std::string advanced_tree_text()
{
    std::string out;
    GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(dialog_widget("ctree_advanced")));
    std::function<void(GtkTreeIter*, int)> walk = [&](GtkTreeIter* parent, int depth) {
        GtkTreeIter iter;
        for (bool ok = gtk_tree_model_iter_children(model, &iter, parent); ok; ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar *label = nullptr, *choice = nullptr;
            gtk_tree_model_get(model, &iter, 0, &label, 1, &choice, -1);
            out += std::string(2 * depth, ' ') + label + (choice && *choice ? "=" + std::string(choice) : "") + "\n";
            g_free(label);
            g_free(choice);
            walk(&iter, depth + 1);
        }
    };
    walk(nullptr, 0);
    return out;
}

// Selects the advanced tree's row whose label is text (false when there is none).
inline bool select_advanced_row(const std::string& text)
{
    GtkTreeView* tree = GTK_TREE_VIEW(dialog_widget("ctree_advanced"));
    GtkTreeModel* model = gtk_tree_view_get_model(tree);
    bool found = false;
    std::function<void(GtkTreeIter*)> walk = [&](GtkTreeIter* parent) {
        GtkTreeIter iter;
        for (bool ok = gtk_tree_model_iter_children(model, &iter, parent); ok && !found;
             ok = gtk_tree_model_iter_next(model, &iter)) {
            gchar* label = nullptr;
            gtk_tree_model_get(model, &iter, 0, &label, -1);
            if (label && text == label) {
                gtk_tree_selection_select_iter(gtk_tree_view_get_selection(tree), &iter);
                found = true;
            }
            g_free(label);
            walk(&iter);
        }
    };
    walk(nullptr);
    pump();
    return found;
}

// The labels of the advanced page's choice list, the selected one marked "*".
inline std::vector<std::string> advanced_choices()
{
    std::vector<std::string> out;
    GtkListBox* list = GTK_LIST_BOX(dialog_widget("list_advanced_choices"));
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(list);
    GList* rows = gtk_container_get_children(GTK_CONTAINER(list));
    for (GList* r = rows; r; r = r->next) {
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(r->data));
        out.push_back(std::string(r->data == selected ? "*" : "") + gtk_label_get_text(GTK_LABEL(label)));
    }
    g_list_free(rows);
    return out;
}

// Picks the choice list's row whose label is text.
inline bool pick_advanced_choice(const std::string& text)
{
    GtkListBox* list = GTK_LIST_BOX(dialog_widget("list_advanced_choices"));
    GList* rows = gtk_container_get_children(GTK_CONTAINER(list));
    bool found = false;
    for (GList* r = rows; r && !found; r = r->next)
        if (text == gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(r->data))))) {
            gtk_list_box_select_row(list, GTK_LIST_BOX_ROW(r->data));
            found = true;
        }
    g_list_free(rows);
    pump();
    return found;
}

// "keyword=choice" of the marked choice of the current printer's PPD option, or "keyword=-".
inline std::string mark_of(const char* keyword)
{
    ovk::PpdChoice* c = ovk::ppdFindMarkedChoice(ovk::OVK_GetPPD(cur_printer), keyword);
    return std::string(keyword) + "=" + (c ? c->choice : "-");
}

// The value of an option of the current queue's list, or "-".
inline std::string queue_option(const char* name)
{
    const char* v = ovk::OVK_GetCUPSOptionQueue(cur_queue, name);
    return v ? v : "-";
}

// The registry's test installation with the dialog's description, its
// pictures and the office fixture PPD.
struct DialogInstall : Installation {
    DialogInstall()
    {
        copy(std::string(OVK_SOURCE_DIR) + "/data/vexmo.glade", root / "vexmo.glade");
        std::string pixmaps = std::string(OVK_SOURCE_DIR) + "/data/pixmaps";
        if (DIR* dir = opendir(pixmaps.c_str())) {
            for (struct dirent* e; (e = readdir(dir)) != nullptr;)
                if (strstr(e->d_name, ".xpm"))
                    copy(pixmaps + "/" + e->d_name, root / e->d_name);
            closedir(dir);
        }
        copy(std::string(OVK_TEST_SUPPORT_DIR) + "/gui/office.ppd", root / "ppd/C/office.ppd");
    }

    void copy(const std::string& from, const std::string& to) const { write_file(to, read_file(from)); }

    // Runs fn in a child with private mounts and its own home: setup runs
    // before the library starts (for the test spooler's queues), then the
    // queue named queue (or the default) becomes current, and the main
    // dialog is loaded and shown as vexmo does.  The child's status is 0
    // when no expectation failed.
    ChildResult run_dialog(const std::function<void()>& setup, const char* queue, const std::function<void()>& fn,
                           const std::vector<std::string>& env = {}) const
    {
        return run_child([&] {
            for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "ORVEX_BROWSER"})
                unsetenv(name);
            for (auto& e : env)
                putenv(strdup(e.c_str()));
            if (!enter_private_mounts() || !bind_home(home.path))
                return 91;
            if (chdir(root.path.c_str()) < 0)
                return 92;
            int argc = 0;
            char** argv = nullptr;
            if (!gtk_init_check(&argc, &argv))
                return 93;
            if (setup)
                setup();
            if (!ovk::ovk_load_config(config().c_str(), collect_message, 1))
                return 94;
            cur_queue = queue ? ovk::backend->FindQueue(queue) : ovk::backend->GetDefaultQueue();
            if (!vexmo_load_main_dialog())
                return 95;
            vexmo_show_dialog();
            pump();
            // Failures of this child only: the parent's earlier ones came along with the fork.
            const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
            auto failures = [test] {
                int n = 0;
                for (int i = 0; test && i < test->result()->total_part_count(); i++)
                    n += test->result()->GetTestPartResult(i).failed();
                return n;
            };
            int before = failures();
            fn();
            return failures() > before ? 1 : 0;
        });
    }
};

// A test of the dialog: a private X server for the whole test program.
class DialogTest : public testing::Test {
protected:
    static void SetUpTestSuite() { server = new Xvfb; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (server->display().empty()) {
            if (UnderCI())
                FAIL() << "no X server (Xvfb) could be started";
            GTEST_SKIP() << "no X server (Xvfb) could be started";
        }
    }
    // Runs a dialog child and expects it to end well.
    void run(const std::function<void()>& setup, const char* queue, const std::function<void()>& fn,
             const std::vector<std::string>& env = {})
    {
        ChildResult r = inst.run_dialog(setup, queue, fn, env);
        EXPECT_EQ(r.status, 0) << r.output;
        output = r.output;
    }

    static inline Xvfb* server = nullptr;
    DialogInstall inst;
    std::string output;
};

}  // namespace ovk_test

#endif
