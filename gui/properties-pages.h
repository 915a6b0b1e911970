// The properties dialog's pictures and drawings: the radio and column
// pictures, the image preview with its colour controls, the image position
// and the margins page.  The handlers that vexmo.glade names come with the
// shared dialog state (callbacks.h); the plain helpers in namespace ovk
// hold the numbers behind the drawings.
#ifndef VEXMO_PROPERTIES_PAGES_H
#define VEXMO_PROPERTIES_PAGES_H

#include <cstddef>

#include "callbacks.h"

// ---------------------------------------------------------------------------
// Pictures of the general and text pages (pictures.cpp)
// ---------------------------------------------------------------------------

// Orientation radios: show the sheet in that orientation.
VEXMO_HANDLER void on_radio_orient_portrait_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_orient_rev_portrait_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_orient_landscape_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_orient_rev_landscape_toggled(GtkToggleButton* button, gpointer data);
// Duplex radios: show the binding and check "Duplex" with the radio's choice.
VEXMO_HANDLER void on_radio_duplex_none_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_duplex_long_edge_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_duplex_short_edge_toggled(GtkToggleButton* button, gpointer data);
// Pages-per-sheet radios: show the sheet with 1, 2, 4 or n pages.
VEXMO_HANDLER void on_radio_one_page_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_two_pages_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_four_pages_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_n_pages_toggled(GtkToggleButton* button, gpointer data);
// Text columns: shows the page with 1 to 4 columns.
VEXMO_HANDLER void on_spin_num_columns_changed(GtkSpinButton* spin, gpointer data);
// Highlighting radios: show the picture and swap the default pitches.
VEXMO_HANDLER void on_radio_syntax_on_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_syntax_off_toggled(GtkToggleButton* button, gpointer data);

// ---------------------------------------------------------------------------
// Image preview and the image page's controls (preview.cpp)
// ---------------------------------------------------------------------------

// Paints the recoloured preview into the widget's cairo context, centred or cropped.
void draw_preview_image(GtkWidget* widget, cairo_t* cr);
// Value-changed handlers of the four colour controls (an adjustment or its scale).
VEXMO_HANDLER void on_gamma_value_changed(GObject* control, gpointer data);
VEXMO_HANDLER void on_brightness_value_changed(GObject* control, gpointer data);
VEXMO_HANDLER void on_saturation_value_changed(GObject* control, gpointer data);
VEXMO_HANDLER void on_hue_value_changed(GObject* control, gpointer data);
// "draw" of preview_image: the preview, or white with a red cross without one.
VEXMO_HANDLER gboolean on_preview_image_expose_event(GtkWidget* widget, cairo_t* cr, gpointer data);
// Puts the image page's controls back to their defaults.
VEXMO_HANDLER void on_button_image_defaults_clicked(GtkButton* button, gpointer data);
// The resolution and percentage-of-page checks exclude each other.
VEXMO_HANDLER void on_check_resolution_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_check_percent_toggled(GtkToggleButton* button, gpointer data);

// ---------------------------------------------------------------------------
// Image position and margins (margins.cpp)
// ---------------------------------------------------------------------------

// Position radios: set the cell and redraw draw_image_position.
VEXMO_HANDLER void on_radio_pos_hor_l_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_pos_hor_m_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_pos_hor_r_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_pos_ver_u_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_pos_ver_m_toggled(GtkToggleButton* button, gpointer data);
VEXMO_HANDLER void on_radio_pos_ver_l_toggled(GtkToggleButton* button, gpointer data);
// "draw" of draw_image_position: the sheet with the chosen cell.
VEXMO_HANDLER gboolean on_draw_image_position_expose_event(GtkWidget* widget, cairo_t* cr, gpointer data);
// Margin spins changed: move the line and keep the opposite spin's range inside the page.
VEXMO_HANDLER void on_entry_top_margin_changed(GtkSpinButton* spin, gpointer data);
VEXMO_HANDLER void on_entry_bottom_margin_changed(GtkSpinButton* spin, gpointer data);
VEXMO_HANDLER void on_entry_left_margin_changed(GtkSpinButton* spin, gpointer data);
VEXMO_HANDLER void on_entry_right_margin_changed(GtkSpinButton* spin, gpointer data);
// "draw" of draw_margins_preview: the sheet with its four margin lines.
VEXMO_HANDLER gboolean on_draw_margins_preview_expose_event(GtkWidget* widget, cairo_t* cr, gpointer data);
// Pixel offset in the preview of the spin's margin (vertical: from the top).
int16_t margin_to_preview(GtkWidget* preview, GtkSpinButton* spin, int vertical);
// Sets the named margin spin to value (in the margin unit).
void set_margin_value(double value, const char* spin_name);
// New ranges of the top and bottom spins for a page of that length (margin unit).
void update_vert_margins(float length);
// New ranges of the left and right spins for a page of that width (margin unit).
void update_horz_margins(float width);
// New ranges of all four spins for a page size (Letter when null).
void update_margins(ovk::PpdSize* size);
// Paper size entry changed: the page in the margin unit and the spin ranges follow.
VEXMO_HANDLER void on_entry_paper_size_changed(GtkEditable* entry, gpointer data);

namespace ovk {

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
int16_t margin_pixels(double value, double page, int pixels);
// The size's imageable area as top, bottom, left and right margins in
// points; 12 points each without a size or an imageable area.
void imageable_margins(const ovk::PpdSize* size, float margins[4]);
// Writes points with two decimals and a decimal point, whatever the locale.
void format_points(char* buffer, size_t size, double points);

}  // namespace ovk

#endif
