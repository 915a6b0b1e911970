// The dialog's shared state, the widget lookup and the loading of the
// windows from the dialog-description file.
#include <cstdio>

#include "callbacks.h"

// Keeps the state that the dialog's handler sources share, and turns names and texts into what GTK
// needs. The globals hold usable start values before a window is loaded. load_dialog builds a
// window from the description file, and the widget lookups then search the builder that its caller
// stored. Printer texts pass through ppd_text, which picks the character set from the current
// printer's PPD and leaves the final UTF-8 repair to utf8_text.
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
// Letter paper in points, matching the start factor of 1: 11 * 72 = 792 long and 8.5 * 72 = 612
// wide. A new factor needs both sizes worked out again.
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
// The null ends the list for the builder. An adjustment or model that a widget of this window
// newly refers to has to be named here too.
const char* const properties_objects[] = {
    "properties_dlg", "adj_n_pages",    "adj_gamma",       "adj_brightness",    "adj_saturation",
    "adj_hue",        "adj_resolution", "adj_percentage",  "adj_top_margin",    "adj_bottom_margin",
    "adj_left_margin", "adj_right_margin", "adj_cpi",      "adj_lpi",           "adj_columns",
    "adj_penwidth",   "store_advanced", nullptr};

}  // namespace

GtkWidget* lookup_widget(GtkBuilder* xml, const char* name)
{
    // The builder keeps ownership of the object. The type check turns names of non-widgets, such
    // as adj_gamma, into null.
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
    // Set before loading, because the builder translates the texts while it parses them.
    gtk_builder_set_translation_domain(xml, "orvex");
    GError* error = nullptr;
    // On a failed name lookup error is still null, so the message falls back to the window's name.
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

namespace {

// The character set that iconv knows for a PPD's LanguageEncoding.
const char* ppd_charset(const char* encoding)
{
    static const struct {
        const char* ppd;
        const char* iconv;
    } charsets[] = {
        {"ISOLatin1", "ISO-8859-1"}, {"ISOLatin2", "ISO-8859-2"}, {"ISOLatin5", "ISO-8859-9"},
        {"WindowsANSI", "CP1252"},   {"MacStandard", "MACINTOSH"}, {"JIS83-RKSJ", "SHIFT_JIS"},
        {"None", "ISO-8859-1"},      {"UTF-8", "UTF-8"},         {"UTF8", "UTF-8"},
    };
    if (!encoding || !*encoding)
        return "ISO-8859-1";
    for (auto& c : charsets)
        if (!g_ascii_strcasecmp(encoding, c.ppd))
            return c.iconv;
    // A name outside the table goes to iconv unchanged; ppd_text copes if iconv rejects it.
    return encoding;
}

}  // namespace

std::string utf8_text(const char* text)
{
    if (!text)
        return "";
    gchar* valid = g_utf8_make_valid(text, -1);
    std::string out = valid;
    g_free(valid);
    return out;
}

std::string ppd_text(const char* text)
{
    if (!text)
        return "";
    ovk::PpdFile* ppd = ovk::OVK_GetPPD(cur_printer);
    const char* charset = ppd_charset(ppd ? ppd->language_encoding : nullptr);
    // Needs no conversion, and g_convert would fail on the first invalid byte where utf8_text
    // replaces it.
    if (!g_ascii_strcasecmp(charset, "UTF-8"))
        return utf8_text(text);
    gchar* converted = g_convert(text, -1, "UTF-8", charset, nullptr, nullptr, nullptr);
    // Latin 1 gives every byte a character, so this second try also rescues text with bytes that
    // are invalid in the PPD's own set.
    if (!converted)  // a character set that iconv does not know
        converted = g_convert(text, -1, "UTF-8", "ISO-8859-1", nullptr, nullptr, nullptr);
    std::string out = utf8_text(converted ? converted : text);
    g_free(converted);
    return out;
}
