// The image position and the margins page of the properties dialog: the
// nine positions drawn as a cell of the sheet, the four margin spins in
// points, inches or centimetres with their ranges kept inside the page, and
// the sheet drawn with its four margin lines.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "properties-pages.h"
#include "vexmo.h"

namespace ovk {

PositionBox position_box(int width, int height, int hpos, int vpos)
{
    const int cw = width / 3, ch = height / 3;
    return {cw * hpos, ch * vpos, cw * hpos + cw, ch * vpos + ch};
}

float margin_unit(const char* text)
{
    if (text && strcmp(text, "in") == 0)
        return 72.0f;
    if (text && strcmp(text, "cm") == 0)
        return 28.346457f;
    return 1.0f;
}

float margin_maximum(float page, float opposite)
{
    const float gap = page / 10;
    return opposite + gap < page ? page - opposite - gap : gap;
}

int16_t margin_pixels(double value, double page, int pixels)
{
    double fraction = value > page ? 1 : page > 0 ? value / page : value;
    fraction = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    return static_cast<int16_t>(pixels * fraction);
}

void imageable_margins(const PpdSize* size, float margins[4])
{
    if (!size || size->right <= size->left || size->top <= size->bottom) {
        margins[0] = margins[1] = margins[2] = margins[3] = 12;
        return;
    }
    margins[0] = size->length - size->top;
    margins[1] = size->bottom;
    margins[2] = size->left;
    margins[3] = size->width - size->right;
}

void format_points(char* buffer, size_t size, double points)
{
    g_ascii_formatd(buffer, static_cast<int>(size), "%.2f", points);
}

}  // namespace ovk

using namespace ovk;

namespace {

constexpr float kLetterWidth = 612, kLetterLength = 792;

// The four margin spins, in the order top, bottom, left, right.
const char* const margin_spins[4] = {"entry_top_margin", "entry_bottom_margin", "entry_left_margin",
                                     "entry_right_margin"};

void debug(const char* format, ...) G_GNUC_PRINTF(1, 2);
void debug(const char* format, ...)
{
    if (!OVK_PrintDebug())
        return;
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
}

GtkSpinButton* margin_spin(const char* name)
{
    GtkWidget* w = properties_widget(name);
    return w ? GTK_SPIN_BUTTON(w) : nullptr;
}

double spin_value(const char* name)
{
    GtkSpinButton* spin = margin_spin(name);
    return spin ? gtk_spin_button_get_value(spin) : 0;
}

// The page that the paper entry names, or null; a size without dimensions
// counts as none, so that Letter stands in.
PpdSize* current_page_size()
{
    GtkWidget* entry = properties_widget("entry_paper_size");
    if (!entry)
        return nullptr;
    const char* name = get_choice_name(page_size_option, gtk_entry_get_text(GTK_ENTRY(entry)));
    if (!name)
        return nullptr;
    PpdSize* size = ppdPageSize(OVK_GetPPD(cur_printer), name);
    return size && size->width > 0 && size->length > 0 ? size : nullptr;
}

// Ranges of two opposite spins from their values (margin unit) on a page
// of that extent; the second is taken after the first has settled, since
// narrowing a range can move a value.
void set_opposite_ranges(float page, const char* first, const char* second, double first_value,
                         double second_value)
{
    GtkSpinButton* a = margin_spin(first);
    GtkSpinButton* b = margin_spin(second);
    if (!a || !b)
        return;
    gtk_adjustment_configure(gtk_spin_button_get_adjustment(a), first_value, 0,
                             margin_maximum(page, static_cast<float>(second_value)), 0.01, 0.1, 0);
    first_value = gtk_spin_button_get_value(a);
    gtk_adjustment_configure(gtk_spin_button_get_adjustment(b), second_value, 0,
                             margin_maximum(page, static_cast<float>(first_value)), 0.01, 0.1, 0);
}

// Sets the four margins (top, bottom, left, right; margin unit), their
// ranges first, so that no value is cut by the ranges of the old ones.
void set_margins(const double values[4])
{
    set_opposite_ranges(page_length_units, margin_spins[0], margin_spins[1], values[0], values[1]);
    set_opposite_ranges(page_width_units, margin_spins[2], margin_spins[3], values[2], values[3]);
    for (int i = 0; i < 4; i++)
        set_margin_value(values[i], margin_spins[i]);
}

// A margin spin changed: redraw the sheet and keep the pair inside the page.
void margin_changed(bool vertical)
{
    GtkWidget* preview = properties_widget("draw_margins_preview");
    if (!preview)
        return;
    draw_margins_preview(preview);
    if (vertical)
        update_vert_margins(page_length_units);
    else
        update_horz_margins(page_width_units);
}

void position_radio(int* pos, int value)
{
    *pos = value;
    draw_image_position(properties_widget("draw_image_position"));
}

// The sheet's edge in grey, so that the white sheet stands out from a
// white page of the dialog; the pen is black again afterwards.
void stroke_edge(cairo_t* cr, int width, int height)
{
    cairo_set_source_rgb(cr, 0.6, 0.6, 0.59);
    cairo_set_line_width(cr, 1);
    cairo_rectangle(cr, 0.5, 0.5, width - 1, height - 1);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
}

// A black line of one pixel through the centres of the pixels it covers.
void pixel_line(cairo_t* cr, int x0, int y0, int x1, int y1)
{
    cairo_move_to(cr, x0 + 0.5, y0 + 0.5);
    cairo_line_to(cr, x1 + 0.5, y1 + 0.5);
}

}  // namespace

void on_radio_pos_hor_l_toggled(GtkToggleButton*, gpointer)
{
    position_radio(&image_hpos, 0);
}

void on_radio_pos_hor_m_toggled(GtkToggleButton*, gpointer)
{
    position_radio(&image_hpos, 1);
}

void on_radio_pos_hor_r_toggled(GtkToggleButton*, gpointer)
{
    position_radio(&image_hpos, 2);
}

void on_radio_pos_ver_u_toggled(GtkToggleButton*, gpointer)
{
    position_radio(&image_vpos, 0);
}

void on_radio_pos_ver_m_toggled(GtkToggleButton*, gpointer)
{
    position_radio(&image_vpos, 1);
}

void on_radio_pos_ver_l_toggled(GtkToggleButton*, gpointer)
{
    position_radio(&image_vpos, 2);
}

void draw_image_position(GtkWidget* widget)
{
    if (widget && gtk_widget_get_realized(widget))
        gtk_widget_queue_draw(widget);
}

gboolean on_draw_image_position_expose_event(GtkWidget* widget, cairo_t* cr, gpointer)
{
    const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    PositionBox b = position_box(width, height, image_hpos, image_vpos);
    b.x1 = MIN(b.x1, width - 1);  // a cell that ends at the edge keeps its side in view
    b.y1 = MIN(b.y1, height - 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    stroke_edge(cr, width, height);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    pixel_line(cr, b.x0, b.y0, b.x1, b.y0);
    pixel_line(cr, b.x0, b.y1, b.x1, b.y1);
    pixel_line(cr, b.x0, b.y0, b.x0, b.y1);
    pixel_line(cr, b.x1, b.y0, b.x1, b.y1);
    pixel_line(cr, b.x0, b.y0, b.x1, b.y1);
    pixel_line(cr, b.x1, b.y0, b.x0, b.y1);
    cairo_stroke(cr);
    return TRUE;
}

void on_entry_top_margin_changed(GtkSpinButton*, gpointer)
{
    margin_changed(true);
}

void on_entry_bottom_margin_changed(GtkSpinButton*, gpointer)
{
    margin_changed(true);
}

void on_entry_left_margin_changed(GtkSpinButton*, gpointer)
{
    margin_changed(false);
}

void on_entry_right_margin_changed(GtkSpinButton*, gpointer)
{
    margin_changed(false);
}

void draw_margins_preview(GtkWidget* widget)
{
    if (widget && gtk_widget_get_realized(widget))
        gtk_widget_queue_draw(widget);
}

gboolean on_draw_margins_preview_expose_event(GtkWidget* widget, cairo_t* cr, gpointer)
{
    // The lines follow the spins at the size the sheet has now.
    const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    margin_top_y = margin_to_preview(widget, margin_spin(margin_spins[0]), 1);
    margin_bottom_y = static_cast<int16_t>(height - margin_to_preview(widget, margin_spin(margin_spins[1]), 1));
    margin_left_x = margin_to_preview(widget, margin_spin(margin_spins[2]), 0);
    margin_right_x = static_cast<int16_t>(width - margin_to_preview(widget, margin_spin(margin_spins[3]), 0));

    const int bottom = MIN(margin_bottom_y, height - 1), right = MIN(margin_right_x, width - 1);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    // The margins themselves in a light grey, the printable area white.
    cairo_set_source_rgb(cr, 0.92, 0.92, 0.91);
    cairo_rectangle(cr, 0, 0, width, margin_top_y);
    cairo_rectangle(cr, 0, bottom + 1, width, height - bottom - 1);
    cairo_rectangle(cr, 0, margin_top_y, margin_left_x, bottom + 1 - margin_top_y);
    cairo_rectangle(cr, right + 1, margin_top_y, width - right - 1, bottom + 1 - margin_top_y);
    cairo_fill(cr);
    stroke_edge(cr, width, height);
    pixel_line(cr, 0, margin_top_y, width - 1, margin_top_y);
    pixel_line(cr, 0, bottom, width - 1, bottom);
    pixel_line(cr, margin_left_x, 0, margin_left_x, height - 1);
    pixel_line(cr, right, 0, right, height - 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    cairo_stroke(cr);
    return TRUE;
}

int16_t margin_to_preview(GtkWidget* preview, GtkSpinButton* spin, int vertical)
{
    if (!preview || !spin)
        return 0;
    return margin_pixels(gtk_spin_button_get_value(spin), vertical ? page_length_units : page_width_units,
                         vertical ? gtk_widget_get_allocated_height(preview) : gtk_widget_get_allocated_width(preview));
}

void set_margin_value(double value, const char* spin_name)
{
    if (GtkSpinButton* spin = margin_spin(spin_name))
        gtk_spin_button_set_value(spin, value);
}

void update_vert_margins(float length)
{
    const double top = spin_value(margin_spins[0]), bottom = spin_value(margin_spins[1]);
    debug("update_vert_margins l=%f top=%f bottom=%f\n", length, top, bottom);
    set_opposite_ranges(length, margin_spins[0], margin_spins[1], top, bottom);
}

void update_horz_margins(float width)
{
    const double left = spin_value(margin_spins[2]), right = spin_value(margin_spins[3]);
    debug("update_horz_margins w=%f left=%f right=%f\n", width, left, right);
    set_opposite_ranges(width, margin_spins[2], margin_spins[3], left, right);
}

void update_margins(PpdSize* size)
{
    if (!size)
        debug("NULL page size!\n");
    update_vert_margins((size ? size->length : kLetterLength) / margin_unit_factor);
    update_horz_margins((size ? size->width : kLetterWidth) / margin_unit_factor);
}

void on_entry_paper_size_changed(GtkEditable* entry, gpointer)
{
    const char* name = get_choice_name(page_size_option, gtk_entry_get_text(GTK_ENTRY(entry)));
    if (!name)
        return;
    PpdSize* size = current_page_size();
    debug("Paper size changed to %s\n", name);
    page_length_units = (size ? size->length : kLetterLength) / margin_unit_factor;
    page_width_units = (size ? size->width : kLetterWidth) / margin_unit_factor;
    update_margins(size);
}

void on_entry_margin_units_changed(GtkEditable* editable, gpointer)
{
    char* text = gtk_editable_get_chars(editable, 0, -1);
    const float unit = margin_unit(text);
    g_free(text);

    double values[4];
    for (int i = 0; i < 4; i++)
        values[i] = spin_value(margin_spins[i]) * margin_unit_factor;

    PpdSize* size = current_page_size();
    if (!size)
        debug("Couldn't find page size!\n");
    page_length_units = (size ? size->length : kLetterLength) / unit;
    page_width_units = (size ? size->width : kLetterWidth) / unit;
    margin_unit_factor = unit;
    for (double& v : values)
        v /= unit;
    set_margins(values);
}

void on_check_custom_margins_toggled(GtkToggleButton* toggle, gpointer)
{
    const gboolean on = gtk_toggle_button_get_active(toggle);
    for (const char* name : margin_spins)
        if (GtkWidget* w = properties_widget(name))
            gtk_widget_set_sensitive(w, on);
    if (GtkWidget* w = properties_widget("combo_margin_units"))
        gtk_widget_set_sensitive(w, on);
    if (on)
        return;
    PpdSize* size = current_page_size();
    if (!size)
        return;
    float margins[4];
    imageable_margins(size, margins);
    double values[4];
    for (int i = 0; i < 4; i++)
        values[i] = margins[i] / margin_unit_factor;
    set_margins(values);
    draw_margins_preview(properties_widget("draw_margins_preview"));
}
