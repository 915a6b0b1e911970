// Between the dialogs' widgets and the option store: set_properties_options
// loads the properties widgets from the store, get_options_string writes
// both dialogs' state into it, and get_choice_name turns a choice's text back
// into its PPD keyword.  A registered printer keeps its options as PPD marks
// and queue options (the properties keys also in the user file on Save); a
// spooler queue without one keeps them in its option list.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "properties-pages.h"

using namespace ovk;

namespace {

// The fixed lists of the paper boxes without a PPD.
const char* const fixed_sizes[] = {"Letter", "Legal", "A4", "COM10", "DL"};
const char* const fixed_types[] = {"Normal", "Transparency"};
const char* const fixed_sources[] = {"Upper", "Lower", "MultiPurpose", "LargeCapacity"};

// The image positions by 3 x vertical + horizontal.
const char* const positions[] = {"top-left", "top",    "top-right",   "left",        "center",
                                 "right",    "bottom-left", "bottom", "bottom-right"};

// The margin keys with their spins.
const struct {
    // Option key; its value is in points whatever unit the spin shows, since load_margins divides
    // by margin_unit_factor and store_margins multiplies by it.
    const char* key;
    const char* spin;
} margins[] = {{"page-top", "entry_top_margin"},
               {"page-bottom", "entry_bottom_margin"},
               {"page-left", "entry_left_margin"},
               {"page-right", "entry_right_margin"}};

// --- the option store of the current queue

const char* get_option(const char* key)
{
    // The printer takes precedence: with both set, the queue's own list is not asked. Callers read
    // null as "not set" and supply their own default.
    if (cur_printer)
        return OVK_GetPrinterOption(cur_printer, key);
    return cur_queue ? OVK_GetCUPSOptionQueue(cur_queue, key) : nullptr;
}

// save counts for a registered printer alone; the queue's option list has no such distinction.
// With neither a printer nor a queue the call does nothing.
void set_option(const char* key, const char* value, int save)
{
    if (cur_printer)
        OVK_SetPrinterUserOption(cur_printer, key, value, save);
    else if (cur_queue)
        OVK_UpdateCUPSOption(cur_queue, key, value);
}

// Passes the number on as decimal text; the temporary string lives until the inner call has
// returned.
void set_option(const char* key, int value, int save)
{
    set_option(key, std::to_string(value).c_str(), save);
}

void unset_option(const char* key, int save)
{
    if (cur_printer)
        OVK_UnsetPrinterUserOption(cur_printer, key, save);
    else if (cur_queue)
        OVK_UnsetCUPSOption(cur_queue, key);
}

// Off for a key that may be a PPD option: its off choice when the PPD has
// one (unsetting alone would leave the old mark), else the key unset.
void set_option_off(const char* key, const char* off_choice, int save)
{
    // Example: turning reverse order off stores OutputOrder=Normal when the PPD's option has a
    // Normal choice; otherwise the key is removed.
    PpdOption* option = ppdFindOption(OVK_GetPPD(cur_printer), key);
    if (option && ppdFindChoice(option, off_choice))
        set_option(key, off_choice, save);
    else
        unset_option(key, save);
}

// --- widgets of the properties dialog

GtkWidget* widget(const char* name)
{
    return properties_widget(name);
}

bool active(const char* name)
{
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget(name)));
}

// Sets a check or radio button; a radio that is on already is told again,
// so that the picture beside it follows the loaded value.
void set_active(const char* name, bool on)
{
    GtkToggleButton* button = GTK_TOGGLE_BUTTON(widget(name));
    // GTK sends "toggled" on a change of state only, hence the extra signal. Check buttons get no
    // such repeat, so load_margins calls the handler of its check by hand.
    if (on && GTK_IS_RADIO_BUTTON(button) && gtk_toggle_button_get_active(button))
        gtk_toggle_button_toggled(button);
    else
        gtk_toggle_button_set_active(button, on);
}

int spin_int(const char* name)
{
    return gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(widget(name)));
}

void set_spin(const char* name, double value)
{
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(widget(name)), value);
}

double scale_value(const char* name)
{
    return gtk_range_get_value(GTK_RANGE(widget(name)));
}

// Sets a scale and tells its adjustment's handlers even when the value stays.
void set_scale(const char* name, double value)
{
    GtkRange* range = GTK_RANGE(widget(name));
    // GTK limits the value to the scale's range. When the value does change, the "value-changed"
    // handlers run twice, here and at the explicit signal below, so they must bear being repeated.
    gtk_range_set_value(range, value);
    GtkAdjustment* adjustment = gtk_range_get_adjustment(range);
    g_signal_emit_by_name(adjustment, "changed");
    g_signal_emit_by_name(adjustment, "value-changed");
}

const char* entry_text(const char* name)
{
    // The text belongs to the entry and is valid until the entry changes; copy it before doing
    // anything that may set the entry again.
    return gtk_entry_get_text(GTK_ENTRY(widget(name)));
}

void set_entry_text(const char* name, const char* text)
{
    // A null text clears the entry, so an option that is not set does not leave the previous
    // queue's value on show.
    gtk_entry_set_text(GTK_ENTRY(widget(name)), text ? text : "");
}

// An integer option, or fallback when it is absent.
int int_option(const char* key, int fallback)
{
    const char* value = get_option(key);
    // The fallback covers a missing key; a value that does not start with a number gives 0, as
    // atoi does.
    return value ? atoi(value) : fallback;
}

void fill_combo(const char* combo, const char* const* items, size_t count)
{
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(widget(combo));
    gtk_combo_box_text_remove_all(box);
    for (size_t i = 0; i < count; i++)
        gtk_combo_box_text_append_text(box, items[i]);
}

// Gives a paper box the choices of its PPD option and the marked choice's text.
void fill_paper_box(PpdOption* option, const char* combo, const char* entry)
{
    GtkComboBoxText* box = GTK_COMBO_BOX_TEXT(widget(combo));
    gtk_combo_box_text_remove_all(box);
    // The texts pass through ppd_text here and in get_choice_name alike. The two must stay the
    // same, or a text picked from the box would no longer lead back to its choice.
    for (int i = 0; i < option->num_choices; i++)
        gtk_combo_box_text_append_text(box, ppd_text(option->choices[i].text).c_str());
    // The first marked choice replaces the raw keyword that load_paper put into the entry. If none
    // is marked, this loop leaves the entry alone.
    for (int i = 0; i < option->num_choices; i++)
        if (option->choices[i].marked) {
            set_entry_text(entry, ppd_text(option->choices[i].text).c_str());
            break;
        }
}

void load_paper(PpdFile* ppd)
{
    // Hidden first and shown again below for an option the PPD has; otherwise a change to a
    // printer without MediaType or InputSlot would leave the old rows visible.
    for (const char* name : {"combo_paper_type", "combo_paper_source", "lbl_paper_type", "lbl_paper_source"})
        gtk_widget_hide(widget(name));
    // These point into a PPD, so those of the previous printer must go before the new one is
    // searched. Null also tells store_paper that there is no such option to add to "media".
    page_size_option = media_type_option = input_slot_option = nullptr;
    if (!ppd) {
        fill_combo("combo_paper_size", fixed_sizes, G_N_ELEMENTS(fixed_sizes));
        fill_combo("combo_paper_type", fixed_types, G_N_ELEMENTS(fixed_types));
        fill_combo("combo_paper_source", fixed_sources, G_N_ELEMENTS(fixed_sources));
        return;
    }
    // Stored keywords serve as a first value, which fill_paper_box then replaces with the marked
    // choice's readable text.
    set_entry_text("entry_paper_size", get_option("PageSize"));
    set_entry_text("entry_paper_type", get_option("MediaType"));
    set_entry_text("entry_paper_source", get_option("InputSlot"));
    for (int g = 0; g < ppd->num_groups; g++)
        for (int o = 0; o < ppd->groups[g].num_options; o++) {
            PpdOption* option = &ppd->groups[g].options[o];
            if (!strcmp(option->keyword, "PageSize")) {
                page_size_option = option;
                fill_paper_box(option, "combo_paper_size", "entry_paper_size");
            } else if (!strcmp(option->keyword, "MediaType")) {
                media_type_option = option;
                fill_paper_box(option, "combo_paper_type", "entry_paper_type");
                gtk_widget_show(widget("combo_paper_type"));
                gtk_widget_show(widget("lbl_paper_type"));
            } else if (!strcmp(option->keyword, "InputSlot")) {
                input_slot_option = option;
                fill_paper_box(option, "combo_paper_source", "entry_paper_source");
                gtk_widget_show(widget("combo_paper_source"));
                gtk_widget_show(widget("lbl_paper_source"));
            }
        }
}

void load_general(PpdFile* ppd)
{
    // The numbers are those of the IPP attribute: 3 portrait, 4 landscape, 5 reverse landscape, 6
    // reverse portrait. A missing key counts as 3, which is why store_general removes the key for
    // portrait.
    switch (int_option("orientation-requested", 3)) {
    case 4: set_active("radio_orient_landscape", true); break;
    case 5: set_active("radio_orient_rev_landscape", true); break;
    case 6: set_active("radio_orient_rev_portrait", true); break;
    default: set_active("radio_orient_portrait", true); break;
    }

    const char* nup = get_option("number-up");
    if (!nup || !strcmp(nup, "1")) {
        set_active("radio_one_page", true);
    } else if (!strcmp(nup, "2")) {
        set_active("radio_two_pages", true);
    } else if (!strcmp(nup, "4")) {
        set_active("radio_four_pages", true);
    } else {
        // Any other count goes to the spin: "6" turns on this radio and sets the spin to 6.
        set_active("radio_n_pages", true);
        set_spin("spin_n_pages", atoi(nup));
    }

    const char* sheets = get_option("job-sheets");
    if (!sheets) {
        set_entry_text("entry_banners_start", "none");
        set_entry_text("entry_banners_end", "none");
    } else {
        // The first comma parts the start banner from the end banner: "standard,none" gives
        // "standard" and "none".
        const char* comma = strchr(sheets, ',');
        set_entry_text("entry_banners_start", std::string(sheets, comma ? comma - sheets : strlen(sheets)).c_str());
        if (comma)
            set_entry_text("entry_banners_end", comma + 1);
    }

    const char* const duplex[] = {"radio_duplex_none", "radio_duplex_long_edge", "radio_duplex_short_edge"};
    // Without a Duplex option in the PPD the choice rests on one-sided and all three radios are
    // greyed out; the other branch must make them usable again, since the same widgets serve the
    // next printer.
    if (!ppd || !ppdFindOption(ppd, "Duplex")) {
        set_active("radio_duplex_none", true);
        for (const char* name : duplex)
            gtk_widget_set_sensitive(widget(name), FALSE);
    } else {
        for (const char* name : duplex)
            gtk_widget_set_sensitive(widget(name), TRUE);
        // Upper and lower case are equal here. NoTumble is the long edge and Tumble the short one;
        // a missing or other value means one-sided.
        const char* value = get_option("Duplex");
        if (value && !g_ascii_strcasecmp(value, "DuplexNoTumble"))
            set_active("radio_duplex_long_edge", true);
        else if (value && !g_ascii_strcasecmp(value, "DuplexTumble"))
            set_active("radio_duplex_short_edge", true);
        else
            set_active("radio_duplex_none", true);
    }
}

void load_image(PpdFile* ppd)
{
    load_preview_image();
    // Without a PPD the device counts as not colour, so brightness and gamma stay usable.
    bool colour = ppd && ppd->color_device;
    for (const char* name : {"hscale_brightness", "lbl_brightness", "hscale_gamma", "lbl_gamma"})
        gtk_widget_set_sensitive(widget(name), !colour);
    // The key holds thousandths: "1500" sets the scale to 1.5. A missing key gives 1.0, the value
    // that store_image leaves unstored.
    const char* gamma = get_option("gamma");
    set_scale("hscale_gamma", gamma ? atoi(gamma) / 1000.0 : 1.0);
    set_scale("hscale_brightness", int_option("brightness", 100));
    set_scale("hscale_saturation", int_option("saturation", 100));
    set_scale("hscale_hue", int_option("hue", 0));

    const char* ppi = get_option("ppi");
    // The presence of the key decides the check, not its value; 72 merely gives the slider a place
    // to start. The same holds for "scaling" and its 100.
    set_active("check_resolution", ppi != nullptr);
    gtk_range_set_value(GTK_RANGE(widget("hscale_resolution")), ppi ? atoi(ppi) : 72);
    const char* scaling = get_option("scaling");
    set_active("check_percent_of_page", scaling != nullptr);
    gtk_range_set_value(GTK_RANGE(widget("hscale_percentage")), scaling ? atoi(scaling) : 100);

    static const char* const across[] = {"radio_pos_hor_l", "radio_pos_hor_m", "radio_pos_hor_r"};
    static const char* const down[] = {"radio_pos_ver_u", "radio_pos_ver_m", "radio_pos_ver_l"};
    const char* position = get_option("position");
    // Index 4 is "center", which also serves for a missing or unknown position, so the loop can
    // pass it over. Example: "bottom-left" is index 6, and 6 % 3 = 0 picks the left radio, 6 / 3 =
    // 2 the lower one.
    int index = 4;
    for (int i = 0; position && i < 9; i++)
        if (i != 4 && !strcmp(position, positions[i]))
            index = i;
    set_active(across[index % 3], true);
    set_active(down[index / 3], true);
    update_preview_image();
}

void load_text()
{
    const char* pretty = get_option("prettyprint");
    // The first character decides: "1", "yes" and "True" are on, "on" is off. The test for an
    // empty text is needed because strchr would find the ending zero and report a match.
    bool on = pretty && pretty[0] && strchr("1yYtT", pretty[0]);  // the library's rule for true
    set_active(on ? "radio_syntax_on" : "radio_syntax_off", true);
    set_spin("spin_num_columns", int_option("columns", 1));
    on_spin_num_columns_changed(GTK_SPIN_BUTTON(widget("spin_num_columns")), nullptr);  // also when unchanged
    // The defaults depend on pretty printing: 12 and 8 with it, 10 and 6 without. store_text
    // removes the keys at these same numbers, so both places must change together, or an unstored
    // value would come back different.
    set_spin("spin_chars_per_inch", int_option("cpi", on ? 12 : 10));
    set_spin("spin_lines_per_inch", int_option("lpi", on ? 8 : 6));
}

void load_margins(PpdFile* ppd)
{
    float points[4];
    bool stored = false;
    for (int i = 0; i < 4; i++) {
        const char* value = get_option(margins[i].key);
        // One stored key is enough to make the margins custom, and the missing ones are then 0:
        // with page-left alone at 36, the other three load as 0 and not as the page's own margins.
        stored |= value != nullptr;
        // g_ascii_strtod reads a decimal point in every locale, where strtod would expect a comma
        // in some.
        points[i] = value ? static_cast<float>(g_ascii_strtod(value, nullptr)) : 0;
    }
    // With no key stored, the margins come from the current page size. The results are used in the
    // order of margins[]: top, bottom, left, right.
    if (!stored)
        imageable_margins(ppd ? ppdPageSize(ppd, nullptr) : nullptr, points);
    const char* units = get_option("vexmo-margin-units");
    if (!units)
        units = "points";
    // Must be set before the spins, which show points divided by it: with a factor of 72, a margin
    // of 36 points appears as 0.5.
    margin_unit_factor = margin_unit(units);
    for (int i = 0; i < 4; i++)
        set_spin(margins[i].spin, points[i] / margin_unit_factor);
    set_entry_text("entry_margin_units", units);
    set_active("check_custom_margins", stored);
    // Called directly because the check sends no signal when its state stays the same.
    on_check_custom_margins_toggled(GTK_TOGGLE_BUTTON(widget("check_custom_margins")), nullptr);
    on_entry_margin_units_changed(GTK_EDITABLE(widget("entry_margin_units")), nullptr);
}

void load_hpgl()
{
    const char* black = get_option("blackplot");
    // Exactly "true" counts here, the text store_hpgl writes; the looser rule of "prettyprint"
    // does not apply.
    set_active("check_blackpen", black && !strcmp(black, "true"));
    const char* fit = get_option("fitplot");
    set_active("check_fitplot", fit && !strcmp(fit, "true"));
    set_spin("spin_penwidth", int_option("penwidth", 1000));
}

// --- writing

void store_main_dialog()
{
    // These widgets belong to the main dialog's builder, so the helpers above, which search the
    // properties dialog, cannot be used. Every key here is written with save 0 and so stays out of
    // the user file.
    GtkBuilder* xml = VEXMO_vexmoXML;
    auto on = [xml](const char* name) {
        return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(lookup_widget(xml, name))) != 0;
    };
    // page-set and page-ranges exclude each other: each branch removes the key it does not set, or
    // an earlier choice would go on limiting the job. An empty range field counts as all pages.
    if (on("radio_pages_even") || on("radio_pages_odd")) {
        set_option("page-set", on("radio_pages_even") ? "even" : "odd", 0);
        unset_option("page-ranges", 0);
    } else if (on("radio_pages_arbitrary") &&
               *gtk_entry_get_text(GTK_ENTRY(lookup_widget(xml, "entry_pages_arbitrary")))) {
        set_option("page-ranges", gtk_entry_get_text(GTK_ENTRY(lookup_widget(xml, "entry_pages_arbitrary"))), 0);
        unset_option("page-set", 0);
    } else {
        unset_option("page-set", 0);
        unset_option("page-ranges", 0);
    }
    if (on("check_copies_collate"))
        set_option("Collate", "True", 0);
    else
        set_option_off("Collate", "False", 0);
    if (on("check_copies_reverse"))
        set_option("OutputOrder", "Reverse", 0);
    else
        set_option_off("OutputOrder", "Normal", 0);
}

void store_paper(PpdFile* ppd, int save)
{
    // Without a PPD option the entry's text is itself the size. A text that matches no choice
    // gives null, and then both PageSize and media keep their old values.
    const char* size = get_choice_name(page_size_option, entry_text("entry_paper_size"));
    if (!size || !*size)
        return;
    std::string chosen = size;  // the entry's text may change while the store follows
    // Read before PageSize is set, since setting it can move the mark; the name is copied for the
    // same reason.
    PpdSize* marked = ppd ? ppdPageSize(ppd, nullptr) : nullptr;
    std::string marked_name = marked ? marked->name : "";
    set_option("PageSize", chosen.c_str(), save);
    // A size that was marked before the call is not kept as an option of its own; "media" below
    // names it all the same.
    if (marked && marked_name == chosen)
        unset_option("PageSize", save);
    // The list runs size, source, type, for example "A4,Upper,Transparency". A source or type
    // whose text matches no choice is left out.
    std::string media = chosen;
    if (input_slot_option)
        if (const char* source = get_choice_name(input_slot_option, entry_text("entry_paper_source")))
            media += std::string(",") + source;
    if (media_type_option)
        if (const char* type = get_choice_name(media_type_option, entry_text("entry_paper_type")))
            media += std::string(",") + type;
    set_option("media", media.c_str(), save);
}

void store_general(int save)
{
    if (active("radio_orient_landscape"))
        set_option("orientation-requested", "4", save);
    else if (active("radio_orient_rev_landscape"))
        set_option("orientation-requested", "5", save);
    else if (active("radio_orient_rev_portrait"))
        set_option("orientation-requested", "6", save);
    else
        unset_option("orientation-requested", save);

    // One page is stored as a missing key, which load_general reads back as one page.
    if (active("radio_two_pages"))
        set_option("number-up", "2", save);
    else if (active("radio_four_pages"))
        set_option("number-up", "4", save);
    else if (active("radio_n_pages"))
        set_option("number-up", spin_int("spin_n_pages"), save);
    else
        unset_option("number-up", save);
}

void store_duplex_and_banners(int save)
{
    // Both keys are written together so that they agree; load_general reads Duplex alone.
    // One-sided sets Duplex to None instead of removing it, as removal could leave an older duplex
    // mark in place.
    if (active("radio_duplex_long_edge")) {
        set_option("sides", "two-sided-long-edge", save);
        set_option("Duplex", "DuplexNoTumble", save);
    } else if (active("radio_duplex_short_edge")) {
        set_option("sides", "two-sided-short-edge", save);
        set_option("Duplex", "DuplexTumble", save);
    } else {
        unset_option("sides", save);
        set_option("Duplex", "None", save);
    }

    std::string sheets = std::string(entry_text("entry_banners_start")) + "," + entry_text("entry_banners_end");
    // Two "none" entries are the default and remove the key; "standard,none" is stored.
    if (sheets == "none,none")
        unset_option("job-sheets", save);
    else
        set_option("job-sheets", sheets.c_str(), save);
}

// An integer key that is unset at its default.
void store_int(const char* key, int value, int fallback, int save)
{
    if (value == fallback)
        unset_option(key, save);
    else
        set_option(key, value, save);
}

void store_image(int save)
{
    // Rounded, because a product just below a whole number would otherwise lose one: 1.5 is stored
    // as 1500. The other scales are cut to whole numbers by the cast.
    store_int("gamma", static_cast<int>(lround(scale_value("hscale_gamma") * 1000)), 1000, save);
    store_int("brightness", static_cast<int>(scale_value("hscale_brightness")), 100, save);
    store_int("hue", static_cast<int>(scale_value("hscale_hue")), 0, save);
    store_int("saturation", static_cast<int>(scale_value("hscale_saturation")), 100, save);

    // Percentage wins if both checks are on. The key not chosen is removed, so that one way of
    // scaling at most remains.
    if (active("check_percent_of_page")) {
        set_option("scaling", static_cast<int>(scale_value("hscale_percentage")), save);
        unset_option("ppi", save);
    } else if (active("check_resolution")) {
        set_option("ppi", static_cast<int>(scale_value("hscale_resolution")), save);
        unset_option("scaling", save);
    } else {
        unset_option("ppi", save);
        unset_option("scaling", save);
    }

    // Centre is the default and removes the key. The range test guards the index into positions[];
    // a value outside it leaves the stored position untouched. Example: column 0 in row 2 gives 3
    // * 2 + 0 = 6, "bottom-left".
    if (image_hpos == 1 && image_vpos == 1)
        unset_option("position", save);
    else if (image_hpos >= 0 && image_hpos < 3 && image_vpos >= 0 && image_vpos < 3)
        set_option("position", positions[3 * image_vpos + image_hpos], save);
}

void store_text(int save)
{
    bool pretty = active("radio_syntax_on");
    if (pretty)
        set_option("prettyprint", "true", save);
    else
        unset_option("prettyprint", save);
    store_int("lpi", spin_int("spin_lines_per_inch"), pretty ? 8 : 6, save);
    store_int("cpi", spin_int("spin_chars_per_inch"), pretty ? 12 : 10, save);
    int columns = spin_int("spin_num_columns");
    if (columns > 1)
        set_option("columns", columns, save);
    else
        unset_option("columns", save);
}

void store_margins(int save)
{
    // All four margins and the unit go together, since one key left behind would make load_margins
    // turn the check on again.
    if (!active("check_custom_margins")) {
        for (auto& m : margins)
            unset_option(m.key, save);
        unset_option("vexmo-margin-units", save);
        return;
    }
    // A factor that is zero or negative is replaced by 1, so the spins' numbers count as points
    // instead of being multiplied to nothing. With 72, a spin at 0.5 is stored as 36 points.
    float factor = margin_unit_factor > 0 ? margin_unit_factor : 1;
    for (auto& m : margins) {
        char points[G_ASCII_DTOSTR_BUF_SIZE];
        format_points(points, sizeof points, gtk_spin_button_get_value(GTK_SPIN_BUTTON(widget(m.spin))) * factor);
        set_option(m.key, points, save);
    }
    set_option("vexmo-margin-units", entry_text("entry_margin_units"), save);
}

void store_hpgl(int save)
{
    if (active("check_blackpen"))
        set_option("blackplot", "true", save);
    else
        unset_option("blackplot", save);
    if (active("check_fitplot"))
        set_option("fitplot", "true", save);
    else
        unset_option("fitplot", save);
    store_int("penwidth", spin_int("spin_penwidth"), 1000, save);
}

// Each option row of the advanced tree: the choice its second column names.
// A row that names none shows the option unmarked, and so it goes into the
// marks (its stored value is removed on Save).
gboolean store_advanced_row(GtkTreeModel* model, GtkTreePath*, GtkTreeIter* iter, gpointer)
{
    gpointer data = nullptr;
    gchar* shown = nullptr;
    // Column 1 is the text shown and column 2 the PPD option. The text is a copy owned by this
    // function and freed below, also for rows without an option.
    gtk_tree_model_get(model, iter, 1, &shown, 2, &data, -1);
    auto* option = static_cast<PpdOption*>(data);
    if (option) {
        const char* choice = get_choice_name(option, shown ? shown : "");
        if (choice) {
            if (OVK_PrintDebug())
                fprintf(stderr, "Adv tab option: %s = %s\n", option->keyword, choice);
            OVK_SetPrinterUserOption(cur_printer, option->keyword, choice, store_user_options);
        } else if (ppdFindMarkedChoice(OVK_GetPPD(cur_printer), option->keyword)) {
            OVK_SetPrinterUserOption(cur_printer, option->keyword, "", 0);
            if (store_user_options)
                OVK_UnsetPrinterUserOption(cur_printer, option->keyword, 1);
        }
    }
    g_free(shown);
    // FALSE lets the walk go on; TRUE would end it at this row.
    return FALSE;
}

}  // namespace

// Without an option the text itself is the answer; otherwise null means that no choice has this
// text, and callers must test for it. If two choices share a text, the first wins. The result
// belongs to the option or to the caller's text, so it lives no longer than they do.
const char* get_choice_name(PpdOption* option, const char* text)
{
    if (!option)
        return text;
    for (int i = 0; i < option->num_choices; i++)
        if (ppd_text(option->choices[i].text) == text)
            return option->choices[i].choice;
    return nullptr;
}

void set_properties_options()
{
    // Nothing to load until the properties dialog has been built.
    if (!VEXMO_propertiesXML)
        return;
    // While this flag is set, the widgets keep what they show instead of being reloaded from the
    // store.
    if (hold_properties) {
        if (OVK_PrintDebug())
            fprintf(stderr, "Holding values in properties...\n");
        return;
    }
    PpdFile* ppd = OVK_GetPPD(cur_printer);
    load_paper(ppd);
    load_general(ppd);
    load_image(ppd);
    load_text();
    load_margins(ppd);
    load_hpgl();
    on_ctree_advanced_realize(nullptr, nullptr);
}

void get_options_string()
{
    if (!cur_queue)
        return;
    // The main window's keys go last: its collate and reverse checks win
    // over the advanced page's rows for the same PPD options.
    if (!properties_window) {
        store_main_dialog();
        return;
    }
    // Read once for all the pages; store_advanced_row gets no such argument and reads the global
    // itself.
    int save = store_user_options;
    store_general(save);
    store_paper(OVK_GetPPD(cur_printer), save);
    store_duplex_and_banners(save);
    store_image(save);
    store_text(save);
    store_margins(save);
    store_hpgl(save);
    // The rows write to cur_printer and look into its PPD, so a bare queue skips them. They come
    // after the pages above, so a row for the same key, such as Duplex, has the last word over
    // those pages.
    if (cur_printer)
        gtk_tree_model_foreach(GTK_TREE_MODEL(gtk_builder_get_object(VEXMO_propertiesXML, "store_advanced")),
                               store_advanced_row, nullptr);
    store_main_dialog();
}
