// The pictures that follow the controls of the properties dialog's general
// and text pages: orientation, duplex, pages per sheet, text columns and
// highlighting.  Each family is loaded from its XPM files in the
// installation directory the first time one of its handlers runs, and kept.
#include "properties-pages.h"
#include "vexmo.h"

namespace ovk {

int columns_picture(int columns)
{
    return columns < 2 ? 1 : columns > 4 ? 4 : columns;
}

void highlight_pitches(bool on, int* cpi, int* lpi)
{
    const int from_cpi = on ? 10 : 12, from_lpi = on ? 6 : 8;
    if (*cpi == from_cpi && *lpi == from_lpi) {
        *cpi = on ? 12 : 10;
        *lpi = on ? 8 : 6;
    }
}

}  // namespace ovk

using namespace ovk;

namespace {

struct PictureFamily {
    const char* widget;      // the GtkImage that shows the family
    const char* files[4];    // its pictures, null after the last
    GdkPixbuf* pictures[4];  // loaded once; null for a file that could not be read
    bool loaded;
};

enum { ORIENTATION, DUPLEX, PAGES_PER_SHEET, COLUMNS, HIGHLIGHTING };

PictureFamily families[] = {
    {"pixmap_orientation", {"portrait.xpm", "portrait_rev.xpm", "landscape.xpm", "landscape_rev.xpm"}, {}, false},
    {"pixmap_duplex", {"dupl_none.xpm", "dupl_long.xpm", "dupl_short.xpm"}, {}, false},
    {"pixmap_pages_per_sheet", {"nup1.xpm", "nup2.xpm", "nup4.xpm", "nupn.xpm"}, {}, false},
    {"pixmap_columns", {"columns1.xpm", "columns2.xpm", "columns3.xpm", "columns4.xpm"}, {}, false},
    {"pixmap_highlighted", {"pretty.xpm", "nup1.xpm"}, {}, false},
};

// Shows picture number index of the family (loading the family first).
void show_picture(int family, int index)
{
    PictureFamily& f = families[family];
    if (!f.loaded) {
        for (int i = 0; i < 4 && f.files[i]; i++)
            f.pictures[i] = gdk_pixbuf_new_from_file(f.files[i], nullptr);
        f.loaded = true;
    }
    if (GtkWidget* image = properties_widget(f.widget))
        gtk_image_set_from_pixbuf(GTK_IMAGE(image), f.pictures[index]);
}

// A radio of a family: its picture is shown when it is switched on.
void radio_picture(GtkToggleButton* button, int family, int index)
{
    if (gtk_toggle_button_get_active(button))
        show_picture(family, index);
}

// A duplex radio: its picture, then the conflict check with its choice, on
// and off alike (the radio switched off is told first).
void duplex_radio(GtkToggleButton* button, int index, const char* choice)
{
    radio_picture(button, DUPLEX, index);
    check_for_conflicts(cur_printer, "Duplex", choice);
}

// A highlighting radio switched on: its picture and the default pitches.
void highlighting_radio(GtkToggleButton* button, int index, bool on)
{
    if (!gtk_toggle_button_get_active(button))
        return;
    show_picture(HIGHLIGHTING, index);
    GtkWidget* cpi_spin = properties_widget("spin_chars_per_inch");
    GtkWidget* lpi_spin = properties_widget("spin_lines_per_inch");
    if (!cpi_spin || !lpi_spin)
        return;
    int cpi = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(cpi_spin));
    int lpi = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(lpi_spin));
    highlight_pitches(on, &cpi, &lpi);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(cpi_spin), cpi);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(lpi_spin), lpi);
}

}  // namespace

void on_radio_orient_portrait_toggled(GtkToggleButton* button, gpointer)
{
    radio_picture(button, ORIENTATION, 0);
}

void on_radio_orient_rev_portrait_toggled(GtkToggleButton* button, gpointer)
{
    radio_picture(button, ORIENTATION, 1);
}

void on_radio_orient_landscape_toggled(GtkToggleButton* button, gpointer)
{
    radio_picture(button, ORIENTATION, 2);
}

void on_radio_orient_rev_landscape_toggled(GtkToggleButton* button, gpointer)
{
    radio_picture(button, ORIENTATION, 3);
}

void on_radio_duplex_none_toggled(GtkToggleButton* button, gpointer)
{
    duplex_radio(button, 0, "None");
}

void on_radio_duplex_long_edge_toggled(GtkToggleButton* button, gpointer)
{
    duplex_radio(button, 1, "DuplexNoTumble");
}

void on_radio_duplex_short_edge_toggled(GtkToggleButton* button, gpointer)
{
    duplex_radio(button, 2, "DuplexTumble");
}

void on_radio_one_page_toggled(GtkToggleButton* button, gpointer)
{
    radio_picture(button, PAGES_PER_SHEET, 0);
}

void on_radio_two_pages_toggled(GtkToggleButton* button, gpointer)
{
    radio_picture(button, PAGES_PER_SHEET, 1);
}

void on_radio_four_pages_toggled(GtkToggleButton* button, gpointer)
{
    radio_picture(button, PAGES_PER_SHEET, 2);
}

void on_radio_n_pages_toggled(GtkToggleButton* button, gpointer)
{
    radio_picture(button, PAGES_PER_SHEET, 3);
}

void on_spin_num_columns_changed(GtkSpinButton* spin, gpointer)
{
    show_picture(COLUMNS, columns_picture(gtk_spin_button_get_value_as_int(spin)) - 1);
}

void on_radio_syntax_on_toggled(GtkToggleButton* button, gpointer)
{
    highlighting_radio(button, 0, true);
}

void on_radio_syntax_off_toggled(GtkToggleButton* button, gpointer)
{
    highlighting_radio(button, 1, false);
}
