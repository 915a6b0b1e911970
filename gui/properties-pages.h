// The properties dialog's pictures and drawings: the radio and column
// pictures, the image preview with its colour controls, the image position
// and the margins page.  The handlers have C names and default visibility,
// so that the builder connects them by name; the plain helpers in namespace
// ovk hold the numbers behind the drawings.
#ifndef VEXMO_PROPERTIES_PAGES_H
#define VEXMO_PROPERTIES_PAGES_H

#include <gtk/gtk.h>

#include <cstddef>

#include "ovk.h"
#include "ppd.h"

// What these pages take from the rest of the dialog.
extern "C" {
extern GtkBuilder* VEXMO_vexmoXML;
extern GtkBuilder* VEXMO_propertiesXML;
extern ovk::PpdOption* page_size_option;
const char* get_choice_name(ovk::PpdOption* option, const char* text);
void check_for_conflicts(ovk::Printer* printer, const char* option, const char* choice);
}

extern "C" {

// ---------------------------------------------------------------------------
// Pictures of the general and text pages (pictures.cpp)
// ---------------------------------------------------------------------------

// Orientation radios: show the sheet in that orientation.
void on_radio_orient_portrait_toggled(GtkToggleButton* button, gpointer data);
void on_radio_orient_rev_portrait_toggled(GtkToggleButton* button, gpointer data);
void on_radio_orient_landscape_toggled(GtkToggleButton* button, gpointer data);
void on_radio_orient_rev_landscape_toggled(GtkToggleButton* button, gpointer data);
// Duplex radios: show the binding and check "Duplex" with the radio's choice.
void on_radio_duplex_none_toggled(GtkToggleButton* button, gpointer data);
void on_radio_duplex_long_edge_toggled(GtkToggleButton* button, gpointer data);
void on_radio_duplex_short_edge_toggled(GtkToggleButton* button, gpointer data);
// Pages-per-sheet radios: show the sheet with 1, 2, 4 or n pages.
void on_radio_one_page_toggled(GtkToggleButton* button, gpointer data);
void on_radio_two_pages_toggled(GtkToggleButton* button, gpointer data);
void on_radio_four_pages_toggled(GtkToggleButton* button, gpointer data);
void on_radio_n_pages_toggled(GtkToggleButton* button, gpointer data);
// Text columns: shows the page with 1 to 4 columns.
void on_spin_num_columns_changed(GtkSpinButton* spin, gpointer data);
// Highlighting radios: show the picture and swap the default pitches.
void on_radio_syntax_on_toggled(GtkToggleButton* button, gpointer data);
void on_radio_syntax_off_toggled(GtkToggleButton* button, gpointer data);

// ---------------------------------------------------------------------------
// Image preview and the image page's controls (preview.cpp)
// ---------------------------------------------------------------------------

// Loads "preview.xpm" once for the program's life.
void load_preview_image();
// Recolours the preview with the four control values; nothing without a picture.
void adjust_preview_image();
// Paints the recoloured preview into the widget's cairo context, centred or cropped.
void draw_preview_image(GtkWidget* widget, cairo_t* cr);
// Recolours and redraws the preview widget when it is on screen.
void update_preview_image();
// Value-changed handlers of the four colour controls (an adjustment or its scale).
void on_gamma_value_changed(GObject* control, gpointer data);
void on_brightness_value_changed(GObject* control, gpointer data);
void on_saturation_value_changed(GObject* control, gpointer data);
void on_hue_value_changed(GObject* control, gpointer data);
// "draw" of preview_image: the preview, or white with a red cross without one.
gboolean on_preview_image_expose_event(GtkWidget* widget, cairo_t* cr, gpointer data);
// Puts the image page's controls back to their defaults.
void on_button_image_defaults_clicked(GtkButton* button, gpointer data);
// The resolution and percentage-of-page checks exclude each other.
void on_check_resolution_toggled(GtkToggleButton* button, gpointer data);
void on_check_percent_toggled(GtkToggleButton* button, gpointer data);

// ---------------------------------------------------------------------------
// Image position and margins (margins.cpp)
// ---------------------------------------------------------------------------

extern int image_hpos;            // 0 left, 1 middle, 2 right
extern int image_vpos;            // 0 upper, 1 middle, 2 lower
extern float margin_unit_factor;  // points per unit of the margin spins; never 0
extern float page_length_units;   // the current page in that unit
extern float page_width_units;

// Position radios: set the cell and redraw draw_image_position.
void on_radio_pos_hor_l_toggled(GtkToggleButton* button, gpointer data);
void on_radio_pos_hor_m_toggled(GtkToggleButton* button, gpointer data);
void on_radio_pos_hor_r_toggled(GtkToggleButton* button, gpointer data);
void on_radio_pos_ver_u_toggled(GtkToggleButton* button, gpointer data);
void on_radio_pos_ver_m_toggled(GtkToggleButton* button, gpointer data);
void on_radio_pos_ver_l_toggled(GtkToggleButton* button, gpointer data);
// Queues a redraw of the position picture.
void draw_image_position(GtkWidget* widget);
// "draw" of draw_image_position: the sheet with the chosen cell.
gboolean on_draw_image_position_expose_event(GtkWidget* widget, cairo_t* cr, gpointer data);
// Margin spins changed: move the line and keep the opposite spin's range inside the page.
void on_entry_top_margin_changed(GtkSpinButton* spin, gpointer data);
void on_entry_bottom_margin_changed(GtkSpinButton* spin, gpointer data);
void on_entry_left_margin_changed(GtkSpinButton* spin, gpointer data);
void on_entry_right_margin_changed(GtkSpinButton* spin, gpointer data);
// Queues a redraw of the margins picture.
void draw_margins_preview(GtkWidget* widget);
// "draw" of draw_margins_preview: the sheet with its four margin lines.
gboolean on_draw_margins_preview_expose_event(GtkWidget* widget, cairo_t* cr, gpointer data);
// Pixel offset in the preview of the spin's margin (vertical: from the top).
guint16 margin_to_preview(GtkWidget* preview, GtkSpinButton* spin, int vertical);
// Sets the named margin spin to value (in the margin unit).
void set_margin_value(double value, const char* spin_name);
// New ranges of the top and bottom spins for a page of that length (margin unit).
void update_vert_margins(float length);
// New ranges of the left and right spins for a page of that width (margin unit).
void update_horz_margins(float width);
// New ranges of all four spins for a page size (Letter when null).
void update_margins(ovk::PpdSize* size);
// Paper size entry changed: the page in the margin unit and the spin ranges follow.
void on_entry_paper_size_changed(GtkEditable* entry, gpointer data);
// Unit entry changed: spins, page and ranges converted to the new unit.
void on_entry_margin_units_changed(GtkEditable* editable, gpointer data);
// Custom margins off: the spins take the imageable area and go insensitive.
void on_check_custom_margins_toggled(GtkToggleButton* toggle, gpointer data);

}  // extern "C"

namespace ovk {

// A widget of the properties dialog by its builder name, or null.
GtkWidget* properties_widget(const char* name);

// Recolours pixels of 4 bytes (red, green, blue, filler) with gamma,
// brightness and saturation (1 = unchanged) and hue (degrees); the filler
// of the result is 255.
void adjust_colours(const unsigned char* in, unsigned char* out, size_t pixels, float gamma, float brightness,
                    float saturation, float hue);
// Number of the columns picture (1 to 4) for a column count.
int columns_picture(int columns);
// The highlighting rule: switching it on turns 10/6 characters/lines per
// inch into 12/8, switching it off turns 12/8 into 10/6; other pairs stay.
void highlight_pitches(bool on, int* cpi, int* lpi);

// The cell of the position picture for an area of width x height.
struct PositionBox {
    int x0, y0, x1, y1;
};
PositionBox position_box(int width, int height, int hpos, int vpos);
// Points per unit: 72 for exactly "in", 28.346457 for exactly "cm", else 1.
float margin_unit(const char* text);
// Largest margin that leaves a tenth of the page between it and the opposite one.
float margin_maximum(float page, float opposite);
// Pixels of a margin of value in a page drawn over that many pixels.
guint16 margin_pixels(double value, double page, int pixels);
// The size's imageable area as top, bottom, left and right margins in
// points; 12 points each without a size or an imageable area.
void imageable_margins(const ovk::PpdSize* size, float margins[4]);
// Writes points with two decimals and a decimal point, whatever the locale.
void format_points(char* buffer, size_t size, double points);

}  // namespace ovk

#endif
