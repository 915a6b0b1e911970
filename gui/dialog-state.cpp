// The dialog's shared state, the widget lookup and the loading of the
// windows from the dialog-description file.
#include <cstdio>

#include "callbacks.h"

GtkBuilder* VEXMO_vexmoXML = nullptr;
GtkBuilder* VEXMO_propertiesXML = nullptr;
GtkWidget* properties_window = nullptr;
int store_user_options = 0;
int hold_properties = 0;
int conflict_check_active = 0;

ovk::PpdOption* page_size_option = nullptr;
ovk::PpdOption* media_type_option = nullptr;
ovk::PpdOption* input_slot_option = nullptr;

int image_hpos = 1;
int image_vpos = 1;
float margin_unit_factor = 1;  // points until a unit is set
float page_length_units = 792;
float page_width_units = 612;
int16_t margin_top_y = 0;
int16_t margin_bottom_y = 0;
int16_t margin_left_x = 0;
int16_t margin_right_x = 0;

namespace {

// The objects each window needs besides itself: the builder creates only
// what is named, and adjustments and models are not children of a window.
const char* const main_objects[] = {"vexmo_dlg", "adj_num_copies", nullptr};
const char* const properties_objects[] = {
    "properties_dlg", "adj_n_pages",    "adj_gamma",       "adj_brightness",    "adj_saturation",
    "adj_hue",        "adj_resolution", "adj_percentage",  "adj_top_margin",    "adj_bottom_margin",
    "adj_left_margin", "adj_right_margin", "adj_cpi",      "adj_lpi",           "adj_columns",
    "adj_penwidth",   "store_advanced", nullptr};

}  // namespace

GtkWidget* lookup_widget(GtkBuilder* xml, const char* name)
{
    GObject* object = xml ? gtk_builder_get_object(xml, name) : nullptr;
    return object && GTK_IS_WIDGET(object) ? GTK_WIDGET(object) : nullptr;
}

GtkWidget* main_widget(const char* name)
{
    return lookup_widget(VEXMO_vexmoXML, name);
}

GtkWidget* properties_widget(const char* name)
{
    return lookup_widget(VEXMO_propertiesXML, name);
}

GtkBuilder* load_dialog(const char* window)
{
    const char* const* objects = g_str_equal(window, "vexmo_dlg") ? main_objects : properties_objects;
    GtkBuilder* xml = gtk_builder_new();
    gtk_builder_set_translation_domain(xml, "orvex");
    GError* error = nullptr;
    if (!gtk_builder_add_objects_from_file(xml, VEXMO_GLADE_FILE, const_cast<char**>(objects), &error) ||
        !gtk_builder_get_object(xml, window)) {
        fprintf(stderr, ovk::ovk_tr("vexmo: the dialog description %s cannot be loaded: %s\n"), VEXMO_GLADE_FILE,
                error ? error->message : window);
        g_clear_error(&error);
        g_object_unref(xml);
        return nullptr;
    }
    gtk_builder_connect_signals(xml, nullptr);
    return xml;
}
