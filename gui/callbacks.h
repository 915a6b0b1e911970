// The dialog's private state, shared by the handler sources of the dialog
// module: the loaded windows, the dialog-wide flags, the PPD options that
// the paper boxes show, the image position and margin values, the widget
// lookup, and the routines that move values between the widgets and the
// option store.  The handlers that vexmo.glade names have C names and
// default visibility, so that gtk_builder_connect_signals finds them.
#ifndef VEXMO_CALLBACKS_H
#define VEXMO_CALLBACKS_H

#include <cstdint>
#include <string>

#include "ppd.h"
#include "vexmo-gtk.h"
#include "vexmo.h"

#define VEXMO_HANDLER extern "C" __attribute__((visibility("default")))

// The dialog-description file, in the installation directory.
constexpr const char* VEXMO_GLADE_FILE = "vexmo.glade";

// The loaded main dialog vexmo_dlg, and the properties dialog properties_dlg
// (null until the properties button is first pressed).
extern GtkBuilder* VEXMO_vexmoXML;
extern GtkBuilder* VEXMO_propertiesXML;

// The properties window; created once, then only shown and hidden.
extern GtkWidget* properties_window;
// 1 only while Save runs get_options_string: values also go into the user file.
extern int store_user_options;
// 1 after the properties OK: set_properties_options keeps the widgets as they are.
extern int hold_properties;
// Re-entry guard of check_for_conflicts.
extern int conflict_check_active;

// The PPD options "PageSize", "MediaType" and "InputSlot" of the current
// printer, null when its PPD lacks them or there is none.
extern ovk::PpdOption* page_size_option;
extern ovk::PpdOption* media_type_option;
extern ovk::PpdOption* input_slot_option;

// Image position: 0 left/upper, 1 middle, 2 right/lower.
extern int image_hpos;
extern int image_vpos;
// Points per margin unit (72 "in", 28.346457 "cm", 1 points); never 0.
extern float margin_unit_factor;
// The current page in the margin unit.
extern float page_length_units;
extern float page_width_units;
// Margin lines in the margins preview, pixels from its top and left edges.
extern int16_t margin_top_y;
extern int16_t margin_bottom_y;
extern int16_t margin_left_x;
extern int16_t margin_right_x;

// A widget of a loaded dialog by its name in vexmo.glade, or null.
GtkWidget* lookup_widget(GtkBuilder* xml, const char* name);
// The same in the main dialog, and in the properties dialog.
GtkWidget* main_widget(const char* name);
GtkWidget* properties_widget(const char* name);

// A text of the current printer's PPD in UTF-8, converted from the PPD's
// LanguageEncoding (ISO Latin 1 when it names none); invalid bytes replaced.
std::string ppd_text(const char* text);
// A spooler's text in UTF-8, invalid bytes replaced.
std::string utf8_text(const char* text);

// Loads the named window (with the adjustments and models it uses) from
// vexmo.glade and connects its handlers; null when the file cannot be read.
GtkBuilder* load_dialog(const char* window);

// Fills the main dialog (printers, copies, current queue).
void set_vexmo_options();
// Loads the properties widgets from the option store.
void set_properties_options();
// Writes the state of both dialogs into the option store.
void get_options_string();
// The keyword of the first choice of option whose text is text; text itself without an option.
const char* get_choice_name(ovk::PpdOption* option, const char* text);
// Marks a choice for a test, resolves the conflicts it makes, puts the committed marks back.
void check_for_conflicts(ovk::Printer* printer, const char* option, const char* choice);

// Pictures, preview, image position and margins, defined with those pages.
void load_preview_image();
void adjust_preview_image();
void update_preview_image();
void draw_margins_preview(GtkWidget* widget);
void draw_image_position(GtkWidget* widget);

// Handlers of the main dialog.
VEXMO_HANDLER void on_entry_printers_changed(GtkEditable* editable, gpointer data);
VEXMO_HANDLER void on_btn_printer_www_clicked(GtkButton* button, gpointer data);
VEXMO_HANDLER void on_check_copies_collate_toggled(GtkToggleButton* toggle, gpointer data);
VEXMO_HANDLER void on_check_copies_reverse_toggled(GtkToggleButton* toggle, gpointer data);
VEXMO_HANDLER void on_entry_pages_arbitrary_insert_text(GtkEditable* editable, const gchar* text, gint length,
                                                        gint* position, gpointer data);
VEXMO_HANDLER void on_entry_pages_arbitrary_delete_text(GtkEditable* editable, gint start, gint end, gpointer data);
VEXMO_HANDLER void on_vexmo_ok(GtkButton* button, gpointer data);
VEXMO_HANDLER void on_vexmo_cancel(GtkButton* button, gpointer data);
VEXMO_HANDLER gboolean on_vexmo_dlg_delete_event(GtkWidget* widget, GdkEvent* event, gpointer data);
VEXMO_HANDLER void on_vexmo_setdefault_clicked(GtkButton* button, gpointer data);
VEXMO_HANDLER void on_vexmo_help(GtkButton* button, gpointer data);
VEXMO_HANDLER void on_vexmo_properties_clicked(GtkButton* button, gpointer data);

// Handlers of the properties dialog's buttons and advanced page.
VEXMO_HANDLER void on_properties_ok(GtkButton* button, gpointer data);
VEXMO_HANDLER void on_properties_save(GtkButton* button, gpointer data);
VEXMO_HANDLER void on_properties_cancel(GtkButton* button, gpointer data);
VEXMO_HANDLER gboolean on_properties_dlg_delete_event(GtkWidget* widget, GdkEvent* event, gpointer data);
VEXMO_HANDLER void on_properties_help(GtkButton* button, gpointer data);
// Rebuilds the advanced tree; select names the option whose row is then selected.
VEXMO_HANDLER void on_ctree_advanced_realize(GtkWidget* widget, const char* select);
VEXMO_HANDLER void on_ctree_advanced_tree_select_row(GtkTreeSelection* selection, gpointer data);
VEXMO_HANDLER void on_ctree_advanced_tree_unselect_row(GtkTreeSelection* selection, gpointer data);
VEXMO_HANDLER void on_list_advanced_choices_select_child(GtkListBox* list, GtkListBoxRow* row, gpointer data);

// Handlers of the pictures, preview, image position and margins.
VEXMO_HANDLER void on_check_custom_margins_toggled(GtkToggleButton* toggle, gpointer data);
VEXMO_HANDLER void on_entry_margin_units_changed(GtkEditable* editable, gpointer data);

#endif
