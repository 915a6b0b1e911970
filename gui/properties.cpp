// The properties dialog: the conflict check run whenever a PPD choice is
// picked, the OK, Save, Cancel and Help buttons, and the advanced page (a
// tree of the PPD options that the other pages do not show, with the list
// of the selected option's choices).
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "callbacks.h"
#include "printsys.h"

using namespace ovk;

namespace {

// Columns of store_advanced: the row's label, the text of its marked choice, and a PpdOption
// pointer, which is null in the root and group rows.
enum { COLUMN_LABEL, COLUMN_CHOICE, COLUMN_OPTION };

// What each item of the choice list carries; freed with its item.
struct AdvancedChoiceItem {
    // Borrowed, like text below; the row reference is owned. The reference follows the option's
    // row and yields no path once that row is removed.
    GtkTreeView* tree;
    GtkTreeRowReference* row;  // the option's row
    const char* text;          // the choice's text in the PPD record
};

void free_choice_item(gpointer data)
{
    auto* item = static_cast<AdvancedChoiceItem*>(data);
    gtk_tree_row_reference_free(item->row);
    delete item;
}

// The committed state of a queue: its option list and every mark of its
// printer's PPD, put back exactly as it was after a trial of the pending
// state, so that nothing tried in the dialog stays behind.
class CommittedState {
public:
    CommittedState(QueueHandle* queue, PpdFile* ppd) : queue_(queue), ppd_(ppd)
    {
        // Names and values are copied as strings because the destructor frees the queue's nodes; a
        // null value is kept as an empty one.
        for (OptionNode* o = OVK_FirstCUPSOption(queue); o; o = OVK_NextCUPSOption(o))
            options_.emplace_back(o->name, o->value ? o->value : "");
        // Marks go into one flat list. The destructor walks groups, options and choices in the
        // same order, so position alone pairs them up, and the PPD's structure must not change in
        // between.
        for_each_mark([this](char& mark) { marks_.push_back(mark); });
        for (int i = 0; i < ppd->num_sizes; i++)
            size_marks_.push_back(ppd->sizes[i].marked);
    }
    // Runs at the end of the scope, early returns included, so whatever should see the trial has
    // to happen before it.
    ~CommittedState()
    {
        OVK_FreeCUPSOptions(queue_);
        // Cleared so that the additions below start an empty list; options A, B, C go in as C, B,
        // A and end up in the old order.
        queue_->options = nullptr;
        for (auto it = options_.rbegin(); it != options_.rend(); ++it)  // new nodes go to the head
            OVK_AddCUPSOption(queue_, it->first.c_str(), it->second.c_str());
        size_t at = 0;
        for_each_mark([&](char& mark) { mark = marks_[at++]; });
        for (int i = 0; i < ppd_->num_sizes; i++)
            ppd_->sizes[i].marked = size_marks_[i];
        ppdConflicts(ppd_);  // the conflict flags of the committed marks
    }
    CommittedState(const CommittedState&) = delete;
    CommittedState& operator=(const CommittedState&) = delete;

private:
    template <typename Fn>
    void for_each_mark(Fn fn)
    {
        for (int g = 0; g < ppd_->num_groups; g++)
            for (int o = 0; o < ppd_->groups[g].num_options; o++) {
                PpdOption* option = &ppd_->groups[g].options[o];
                for (int c = 0; c < option->num_choices; c++)
                    fn(option->choices[c].marked);
            }
    }

    QueueHandle* queue_;
    PpdFile* ppd_;
    std::vector<std::pair<std::string, std::string>> options_;
    std::vector<char> marks_;
    std::vector<int> size_marks_;
};

// Writes the pending state of both dialogs into the marks and queue
// options, never into the user file.
void apply_pending_state()
{
    // get_options_string is governed by this flag: on_properties_save raises it to 1 around the
    // same call, while here it is 0 and the caller's value returns afterwards.
    int saved = store_user_options;
    store_user_options = 0;
    get_options_string();
    store_user_options = saved;
}

// Tests the pending state of the current printer: 1 when it may be
// committed; otherwise the conflicting choices are unmarked in the trial,
// the user is told, and (rebuild) the tree shows them without a choice.
int pending_state_is_sound(bool rebuild)
{
    PpdFile* ppd = OVK_GetPPD(cur_printer);
    if (!cur_printer)
        return 1;
    if (!ppd) {
        if (OVK_PrintDebug())
            fprintf(stderr, "possible error, couldn't locate PPD\n");
        return 1;
    }
    if (OVK_PrintDebug())
        fprintf(stderr, "checking for conflicts...\n");
    CommittedState committed(OVK_GetPrinterQueue(cur_printer), ppd);
    apply_pending_state();
    if (OVK_HasNoConflicts(cur_printer))
        return 1;
    // The check can fail with no conflict counted; that case is reported as options without a
    // choice.
    int n = OVK_ConflictingOptions(ppd, nullptr, nullptr, 0);
    if (n == 0)
        OVK_ErrorMsg(ovk_tr("Unselected option(s) detected."));
    else
        OVK_ErrorMsg(ovk_tr("%d conflicts detected."), n);
    // Has to run while committed is alive: the tree reads the marks, and after the destructor it
    // would show the committed choices instead of the gaps.
    if (rebuild)
        on_ctree_advanced_realize(nullptr, nullptr);
    return 0;
}

GtkTreeView* advanced_tree()
{
    return GTK_TREE_VIEW(properties_widget("ctree_advanced"));
}

GtkTreeStore* advanced_store()
{
    return GTK_TREE_STORE(gtk_builder_get_object(VEXMO_propertiesXML, "store_advanced"));
}

void show_no_option()
{
    gtk_frame_set_label(GTK_FRAME(properties_widget("frame_advanced_options")), ovk_tr(" No option selected "));
    gtk_widget_hide(properties_widget("list_advanced_choices"));
}

// Options that the general page and the PPD engine's couplings handle.
bool excluded(const PpdOption* option, bool has_resolution)
{
    static const char* const keywords[] = {"PageRegion", "PageSize", "InputSlot", "MediaType", "JCLDuplex", "Duplex"};
    for (const char* k : keywords)
        if (!strcmp(option->keyword, k))
            return true;
    // JCLResolution is left out when the PPD also has Resolution, and gets its row when it is the
    // only one of the two.
    return has_resolution && !strcmp(option->keyword, "JCLResolution");
}

std::string shown_choice(const PpdOption* option)
{
    // The first marked choice counts; once a trial has unmarked an option's conflicting choice,
    // none is left and the row reads "No choice".
    for (int i = 0; i < option->num_choices; i++)
        if (option->choices[i].marked)
            return ppd_text(option->choices[i].text);
    return ovk_tr("No choice");
}

}  // namespace

void check_for_conflicts(Printer* printer, const char* option, const char* choice)
{
    PpdFile* ppd = OVK_GetPPD(printer);
    // The refreshes below select rows, whose handlers can lead back here through
    // on_list_advanced_choices_select_child; the flag cuts that loop.
    if (!ppd || conflict_check_active)
        return;
    conflict_check_active = 1;
    std::string keyword = option;  // the tree's rebuild may free the caller's copy
    {
        CommittedState committed(OVK_GetPrinterQueue(printer), ppd);
        OVK_SetPrinterUserOption(printer, keyword.c_str(), choice, 0);
        if (ppdConflicts(ppd) > 0) {
            if (OVK_PrintDebug())
                fprintf(stderr, "conflict!  resolving...\n");
            apply_pending_state();
            OVK_ConflictingOptions(ppd, keyword.c_str(), nullptr, 0);
            // Widgets and tree are refilled while the trial marks still stand, so they show the
            // resolved choices even after the marks themselves have been put back.
            set_properties_options();
            on_ctree_advanced_realize(nullptr, keyword.c_str());
        }
    }
    conflict_check_active = 0;
}

void on_properties_ok(GtkButton*, gpointer)
{
    // The dialog stays open on a conflict, so the tree is rebuilt to show the options left without
    // a choice.
    if (!pending_state_is_sound(true))
        return;
    // Nothing is written here: the trial has been undone, and the pending values stay in the
    // hidden window's widgets. OK sets hold_properties to 1, where Save and Cancel set it to 0.
    store_user_options = 0;
    hold_properties = 1;
    gtk_widget_hide(properties_window);
}

void on_properties_save(GtkButton*, gpointer)
{
    if (!pending_state_is_sound(false))
        return;
    store_user_options = 1;
    get_options_string();
    store_user_options = 0;
    hold_properties = 0;
    OVK_PurgeUserOptions(cur_printer);
    OVK_SaveConfig();
    do_msgbox(ovk_tr("VEXMO Configuration"), ovk_tr("Configuration has been saved.\n"));
}

void on_properties_cancel(GtkButton*, gpointer)
{
    store_user_options = 0;
    hold_properties = 0;
    set_properties_options();  // what the next print or reopening uses: the committed state
    gtk_widget_hide(properties_window);
}

gboolean on_properties_dlg_delete_event(GtkWidget*, GdkEvent*, gpointer)
{
    on_properties_cancel(nullptr, nullptr);
    // TRUE keeps GTK from destroying the window, which cancelling has merely hidden.
    return TRUE;
}

void on_properties_help(GtkButton*, gpointer)
{
    static const char* const anchors[] = {"general", "margins", "image", "text", "hpgl2", "advanced"};
    int page = gtk_notebook_get_current_page(GTK_NOTEBOOK(properties_widget("notebook")));
    // gtk_notebook_get_current_page gives -1 for a notebook without pages. The anchors follow the
    // page order, so page 2 opens #image, and the 5 has to grow with the list.
    if (page < 0 || page > 5) {
        OVK_Help("vexmo-properties.html");
        return;
    }
    char buf[200];
    snprintf(buf, sizeof buf, "vexmo-properties.html#%s", anchors[page]);
    OVK_Help(buf);
}

void on_ctree_advanced_realize(GtkWidget*, const char* select)
{
    if (!VEXMO_propertiesXML)
        return;
    GtkTreeView* tree = advanced_tree();
    GtkTreeStore* store = advanced_store();
    // The list goes out of sight first, because clearing the store invalidates the row references
    // its items hold.
    gtk_widget_hide(properties_widget("list_advanced_choices"));
    gtk_tree_store_clear(store);

    GtkTreeIter root, selected;
    bool found = false;
    gtk_tree_store_insert_with_values(store, &root, nullptr, -1, COLUMN_LABEL,
                                      utf8_text(cur_queue ? backend->GetQueueName(cur_queue) : "").c_str(),
                                      COLUMN_CHOICE, "", COLUMN_OPTION, nullptr, -1);
    if (PpdFile* ppd = OVK_GetPPD(cur_printer)) {
        bool has_resolution = ppdFindOption(ppd, "Resolution") != nullptr;
        for (int g = 0; g < ppd->num_groups; g++) {
            PpdGroup* group = &ppd->groups[g];
            GtkTreeIter group_row;
            std::string label = !strcmp(group->text, "JCL") ? ovk_tr("Other") : ppd_text(group->text);
            gtk_tree_store_insert_with_values(store, &group_row, &root, -1, COLUMN_LABEL, label.c_str(),
                                              COLUMN_CHOICE, "", COLUMN_OPTION, nullptr, -1);
            int rows = 0;
            for (int o = 0; o < group->num_options; o++) {
                PpdOption* option = &group->options[o];
                if (excluded(option, has_resolution))
                    continue;
                GtkTreeIter row;
                // The store holds the bare pointer to the option, so these rows depend on the PPD
                // record staying in memory.
                gtk_tree_store_insert_with_values(store, &row, &group_row, -1, COLUMN_LABEL,
                                                  ppd_text(option->text).c_str(), COLUMN_CHOICE,
                                                  shown_choice(option).c_str(), COLUMN_OPTION, option, -1);
                rows++;
                if (select && !strcmp(select, option->keyword)) {
                    // Iterators of a GtkTreeStore stay valid while other rows are added, so this
                    // copy can be used after the loops.
                    selected = row;
                    found = true;
                }
            }
            // A group whose options are all excluded, such as one with just PageSize and
            // InputSlot, would be an empty branch.
            if (!rows)
                gtk_tree_store_remove(store, &group_row);
        }
    }
    // Expanding comes before selecting, since GTK doesn't select a row under a collapsed parent.
    gtk_tree_view_expand_all(tree);
    gtk_tree_view_columns_autosize(tree);
    if (found)
        gtk_tree_selection_select_iter(gtk_tree_view_get_selection(tree), &selected);
}

void on_ctree_advanced_tree_select_row(GtkTreeSelection* selection, gpointer)
{
    GtkTreeModel* model;
    GtkTreeIter iter;
    if (!gtk_tree_selection_get_selected(selection, &model, &iter))
        return;
    gpointer data = nullptr;
    gchar* shown = nullptr;
    // shown is a newly allocated copy, so each way out below has to free it.
    gtk_tree_model_get(model, &iter, COLUMN_CHOICE, &shown, COLUMN_OPTION, &data, -1);
    auto* option = static_cast<PpdOption*>(data);
    if (!option) {
        g_free(shown);
        return;
    }
    GtkListBox* list = GTK_LIST_BOX(properties_widget("list_advanced_choices"));
    // The container returns a separate list, so rows can be destroyed while walking it; each one
    // takes its AdvancedChoiceItem with it.
    GList* children = gtk_container_get_children(GTK_CONTAINER(list));
    for (GList* c = children; c; c = c->next)
        gtk_widget_destroy(GTK_WIDGET(c->data));
    g_list_free(children);
    bool debug = OVK_PrintDebug();
    if (debug)
        fprintf(stderr, "%s:\n%d:\n", option->text, option->num_choices);

    if (!option->choices || option->num_choices == 0) {
        if (debug)
            fprintf(stderr, "Hiding...\n");
        show_no_option();
        g_free(shown);
        return;
    }
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    GtkListBoxRow* pending = nullptr;
    for (int i = 0; i < option->num_choices; i++) {
        PpdChoice* choice = &option->choices[i];
        if (debug)
            fprintf(stderr, "    %s\n", choice->text);
        std::string text = ppd_text(choice->text);
        GtkWidget* label = gtk_label_new(text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        g_object_set(label, "margin-start", 6, "margin-end", 6, "margin-top", 3, "margin-bottom", 3, nullptr);
        GtkWidget* row = gtk_list_box_row_new();
        gtk_container_add(GTK_CONTAINER(row), label);
        auto* item = new AdvancedChoiceItem{gtk_tree_selection_get_tree_view(selection),
                                            gtk_tree_row_reference_new(model, path), choice->text};
        g_object_set_data_full(G_OBJECT(row), "advanced-choice", item, free_choice_item);
        gtk_container_add(GTK_CONTAINER(list), row);
        gtk_widget_show_all(row);
        // Compares converted text with converted text, as shown_choice filled the column; "No
        // choice" normally matches nothing and leaves the list without a selection.
        if (shown && text == shown)
            pending = GTK_LIST_BOX_ROW(row);
    }
    gtk_tree_path_free(path);
    g_free(shown);
    // Selecting runs the list's handler, which writes the same choice back and checks it for
    // conflicts unless such a check is already active.
    if (pending)
        gtk_list_box_select_row(list, pending);
    if (debug)
        fprintf(stderr, "Showing...\n");
    gtk_widget_show(GTK_WIDGET(list));
    gtk_frame_set_label(GTK_FRAME(properties_widget("frame_advanced_options")), ppd_text(option->text).c_str());
}

void on_ctree_advanced_tree_unselect_row(GtkTreeSelection* selection, gpointer)
{
    if (gtk_tree_selection_count_selected_rows(selection) == 0)
        show_no_option();
}

void on_list_advanced_choices_select_child(GtkListBox*, GtkListBoxRow* row, gpointer)
{
    // GTK reports a null row when the selection goes away, for instance as the selected row is
    // destroyed.
    if (!row)
        return;
    if (!cur_printer) {
        print_debug_gtk("%s", ovk_tr("No valid Orvex printer selected!"));
        return;
    }
    auto* item = static_cast<AdvancedChoiceItem*>(g_object_get_data(G_OBJECT(row), "advanced-choice"));
    // The path is null when the option's row has been removed since the list was filled.
    GtkTreePath* path = item ? gtk_tree_row_reference_get_path(item->row) : nullptr;
    if (!path)
        return;
    GtkTreeModel* model = gtk_tree_view_get_model(item->tree);
    GtkTreeIter iter;
    gpointer data = nullptr;
    if (gtk_tree_model_get_iter(model, &iter, path))
        gtk_tree_model_get(model, &iter, COLUMN_OPTION, &data, -1);
    gtk_tree_path_free(path);
    auto* option = static_cast<PpdOption*>(data);
    if (!option)
        return;
    for (int i = 0; i < option->num_choices; i++) {
        PpdChoice* choice = &option->choices[i];
        if (strcmp(choice->text, item->text) != 0)
            continue;
        gtk_tree_store_set(GTK_TREE_STORE(model), &iter, COLUMN_CHOICE, ppd_text(choice->text).c_str(), -1);
        gtk_widget_queue_draw(GTK_WIDGET(item->tree));
        // Comes last and is followed by the return: a conflict rebuilds tree and list, which can
        // free item and make iter invalid. option and choice lie in the PPD record, not in the
        // tree.
        check_for_conflicts(cur_printer, option->keyword, choice->choice);
        return;
    }
}
