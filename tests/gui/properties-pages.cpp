// The properties dialog's pictures, image preview, image position and
// margins pages, loaded from vexmo.glade under a private X server in an
// installation tree of their own: the pictures that the radios show, the
// preview read back from snapshots of its widget after each control, the
// position cell, the margin units, ranges and lines, and custom margins
// taken from a PPD's imageable area.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dialog-fixture.h"
#include "properties-pages.h"

using namespace ovk_test;

namespace {

// Works on the real properties widgets inside the test process. The fixture loads the dialog from
// the installation tree, makes that tree the current directory and shows the window; tests then
// set controls by name, let pending events run and read back widget values or a Snapshot of the
// drawn pixels. Expected pixels come from the picture files and from the same ovk functions that
// have number tests of their own, so the stress here is on the wiring between controls, handlers
// and drawing. Shared globals such as cur_printer, image_hpos and page_length_units link the tests
// with the dialog code.
double spin(const char* name)
{
    return gtk_spin_button_get_value(GTK_SPIN_BUTTON(dialog_widget(name)));
}

// The upper limit moves with the opposite margin, the page and the unit, so tests read it from the
// adjustment after each change.
double spin_upper(const char* name)
{
    return gtk_adjustment_get_upper(gtk_spin_button_get_adjustment(GTK_SPIN_BUTTON(dialog_widget(name))));
}

// Switches a radio on, from another of its group when it is on already, so
// that its handler runs.
void switch_on(const char* name)
{
    // GTK sends no "toggled" signal when an active button is set active again, so an active radio
    // is first left for another one.
    GtkWidget* radio = dialog_widget(name);
    if (gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(radio)))
        for (GSList* g = gtk_radio_button_get_group(GTK_RADIO_BUTTON(radio)); g; g = g->next)
            if (g->data != radio) {
                // Any other member of the group will do, because switching it on switches this
                // radio off.
                gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(g->data), TRUE);
                break;
            }
    set_active(name);
}

// Colours that differ by at most one unit per component.
bool near_colour(guint32 a, guint32 b)
{
    // The shifts pick blue, green and red. The casts to int keep the difference signed: 0x10 -
    // 0x11 has to be -1, not a huge unsigned number.
    for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 1)
            return false;
    return true;
}

// What a widget draws, as 0xRRGGBB pixels.
class Snapshot {
public:
    // The widget must have its size already, because the surface is made from the allocated width
    // and height; tests show the page and pump first.
    explicit Snapshot(GtkWidget* w)
        : width_(gtk_widget_get_allocated_width(w)), height_(gtk_widget_get_allocated_height(w)),
          surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width_, height_))
    {
        cairo_t* cr = cairo_create(surface_);
        // This grey reads back as 0x808080, which the centring test looks for beside the picture.
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);  // what the widget leaves undrawn
        cairo_paint(cr);
        gtk_widget_draw(w, cr);
        cairo_destroy(cr);
        // Cairo asks for a flush before the pixel memory is read directly, as at() does.
        cairo_surface_flush(surface_);
    }
    ~Snapshot() { cairo_surface_destroy(surface_); }
    // The surface has one owner; a copy would destroy it a second time.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    int width() const { return width_; }
    int height() const { return height_; }
    guint32 at(int x, int y) const
    {
        // Rows lie a stride apart, which may be more than width x 4 bytes. Each pixel is a 32-bit
        // number whose top byte is unused in this format, so it is masked off. The coordinates are
        // not checked and must lie inside the snapshot.
        const unsigned char* row = cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
        return reinterpret_cast<const guint32*>(row)[x] & 0xffffff;
    }
    bool operator==(const Snapshot& o) const
    {
        // The sizes are compared first, so that the loops stay inside both surfaces. Going through
        // at() keeps the unused byte out of the comparison.
        if (width_ != o.width_ || height_ != o.height_)
            return false;
        for (int y = 0; y < height_; y++)
            for (int x = 0; x < width_; x++)
                if (at(x, y) != o.at(x, y))
                    return false;
        return true;
    }

private:
    // Members are initialised in the order of declaration, and surface_ is created from the two
    // sizes, so they have to stand before it.
    int width_, height_;
    cairo_surface_t* surface_;
};

// Pixel (x, y) of a picture file as 0xRRGGBB, and as the preview keeps it.
guint32 file_pixel(GdkPixbuf* p, int x, int y)
{
    // The position uses the file's own row stride and channel count, 3 or 4 bytes a pixel. An
    // alpha byte is left out of the result.
    const guchar* px = gdk_pixbuf_read_pixels(p) + y * gdk_pixbuf_get_rowstride(p) + x * gdk_pixbuf_get_n_channels(p);
    return guint32(px[0]) << 16 | guint32(px[1]) << 8 | px[2];
}

// Gives the colour that the preview should show for a file pixel. It calls ovk::adjust_colours
// itself, so a difference points at how the preview passes on its controls or pixels rather than
// at the colour arithmetic.
guint32 adjusted(guint32 rgb, float gamma, float brightness, float saturation, float hue)
{
    unsigned char in[4] = {static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                           static_cast<unsigned char>(rgb), 0};
    unsigned char out[4];
    ovk::adjust_colours(in, out, 1, gamma, brightness, saturation, hue);
    return guint32(out[0]) << 16 | guint32(out[1]) << 8 | out[2];
}

// The same size, channels and pixels.
bool same_picture(GdkPixbuf* a, GdkPixbuf* b)
{
    // The null checks come first, so an image widget without a picture makes the comparison false
    // and the getters are not called on it.
    if (!a || !b || gdk_pixbuf_get_width(a) != gdk_pixbuf_get_width(b) ||
        gdk_pixbuf_get_height(a) != gdk_pixbuf_get_height(b) ||
        gdk_pixbuf_get_n_channels(a) != gdk_pixbuf_get_n_channels(b))
        return false;
    // Only the bytes that belong to pixels are compared: the padding at the end of a row has no
    // defined content, and the two strides may differ.
    const int row = gdk_pixbuf_get_width(a) * gdk_pixbuf_get_n_channels(a);
    for (int y = 0; y < gdk_pixbuf_get_height(a); y++)
        if (memcmp(gdk_pixbuf_read_pixels(a) + y * gdk_pixbuf_get_rowstride(a),
                   gdk_pixbuf_read_pixels(b) + y * gdk_pixbuf_get_rowstride(b), row) != 0)
            return false;
    return true;
}

// A PPD with an A4 sheet whose imageable area is (18, 36)-(577, 806), US
// Letter, and a size without an imageable area.
const char kPagesPpd[] = R"(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*Manufacturer: "Orvex"
*ModelName: "Orvex Pages"
*NickName: "Orvex Pages"
*LanguageLevel: "2"
*ColorDevice: False
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: ""
*PageSize Letter/US Letter: ""
*PageSize Bare/No Margins Given: ""
*CloseUI: *PageSize
*DefaultImageableArea: A4
*ImageableArea A4/A4: "18 36 577 806"
*ImageableArea Letter/US Letter: "18 18 594 774"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension Letter/US Letter: "612 792"
*PaperDimension Bare/No Margins Given: "500 700"
)";

// The properties dialog alone, loaded in the test process from the
// installation tree, without the library: no printer unless a test makes one.
class PropertiesPages : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function only, so it is
        // checked again before GTK is touched.
        if (IsSkipped() || HasFatalFailure())
            return;
        int argc = 0;
        char** argv = nullptr;
        ASSERT_TRUE(gtk_init_check(&argc, &argv));
        // The tests open preview.xpm and the other pictures by bare file name, which works only
        // from the root of the tree.
        ASSERT_EQ(chdir(inst.root.path.c_str()), 0);
        VEXMO_propertiesXML = load_dialog("properties_dlg");
        ASSERT_NE(VEXMO_propertiesXML, nullptr);
        properties_window = dialog_widget("properties_dlg");
        // Showing the window and running the pending events gives the widgets the sizes that
        // Snapshot needs.
        gtk_widget_show(properties_window);
        pump();
    }

    void TearDown() override
    {
        // Leaves the installation tree. The empty branch merely uses the result of chdir.
        if (chdir("/") != 0) {
        }
        // cur_printer is a global that outlives the test. The PPD is closed while its printer
        // still exists, and the null pointer lets the next test start without a printer.
        if (cur_printer) {
            ovk::ppdClose(cur_printer->ppd);
            delete cur_printer;
            cur_printer = nullptr;
        }
    }

    // A notebook shows just its current page, so the page has to be in front, with its events
    // handled, before one of its widgets is drawn. Page 1 holds the margins, page 2 the image
    // settings.
    void show_page(int page)
    {
        gtk_notebook_set_current_page(GTK_NOTEBOOK(dialog_widget("notebook")), page);
        pump();
    }

    // A registered printer with kPagesPpd, without a queue.
    void use_pages_printer()
    {
        write_file(inst.root / "pages.ppd", kPagesPpd);
        // The printer owns the PPD, and TearDown releases both. A test calls this before it sets a
        // paper size, so that the name can be looked up in the PPD.
        cur_printer = new ovk::Printer{};
        cur_printer->ppd = ovk::ppdOpenFile((inst.root / "pages.ppd").c_str());
        ASSERT_NE(cur_printer->ppd, nullptr);
        page_size_option = ovk::ppdFindOption(cur_printer->ppd, "PageSize");
        ASSERT_NE(page_size_option, nullptr);
    }

    // The values are in the unit selected at the moment, so the unit has to be set first.
    void set_margins(double top, double bottom, double left, double right)
    {
        set_margin_value(top, "entry_top_margin");
        set_margin_value(bottom, "entry_bottom_margin");
        set_margin_value(left, "entry_left_margin");
        set_margin_value(right, "entry_right_margin");
        pump();
    }

    void expect_margins(double top, double bottom, double left, double right, const char* what)
    {
        // The tolerance lets a value rounded to two decimals pass: 12 points are 0.1667 inches,
        // and 0.17 is 0.0033 away.
        EXPECT_NEAR(spin("entry_top_margin"), top, 0.005) << what;
        EXPECT_NEAR(spin("entry_bottom_margin"), bottom, 0.005) << what;
        EXPECT_NEAR(spin("entry_left_margin"), left, 0.005) << what;
        EXPECT_NEAR(spin("entry_right_margin"), right, 0.005) << what;
    }
};

TEST_F(PropertiesPages, EachRadioShowsItsPicture)
{
    struct Shown {
        const char* radio;
        const char* image;
        const char* file;
    } shown[] = {
        {"radio_orient_rev_landscape", "pixmap_orientation", "landscape_rev.xpm"},
        {"radio_orient_landscape", "pixmap_orientation", "landscape.xpm"},
        {"radio_orient_rev_portrait", "pixmap_orientation", "portrait_rev.xpm"},
        {"radio_orient_portrait", "pixmap_orientation", "portrait.xpm"},
        {"radio_duplex_short_edge", "pixmap_duplex", "dupl_short.xpm"},
        {"radio_duplex_long_edge", "pixmap_duplex", "dupl_long.xpm"},
        {"radio_duplex_none", "pixmap_duplex", "dupl_none.xpm"},
        {"radio_n_pages", "pixmap_pages_per_sheet", "nupn.xpm"},
        {"radio_four_pages", "pixmap_pages_per_sheet", "nup4.xpm"},
        {"radio_two_pages", "pixmap_pages_per_sheet", "nup2.xpm"},
        {"radio_one_page", "pixmap_pages_per_sheet", "nup1.xpm"},
        {"radio_syntax_on", "pixmap_highlighted", "pretty.xpm"},
        {"radio_syntax_off", "pixmap_highlighted", "nup1.xpm"},
    };
    for (const Shown& s : shown) {
        switch_on(s.radio);
        // The wanted picture is read from the same tree and compared by content, since the widget
        // has a pixbuf of its own. The reference is dropped again in each pass.
        GdkPixbuf* file = gdk_pixbuf_new_from_file(s.file, nullptr);
        ASSERT_NE(file, nullptr) << s.file;
        EXPECT_TRUE(same_picture(gtk_image_get_pixbuf(GTK_IMAGE(dialog_widget(s.image))), file)) << s.radio;
        g_object_unref(file);
    }

    // The 1 comes last because a spin button sends no signal for an unchanged value; after 9 it is
    // sure to be a change. 9 shows the picture for 4 columns.
    const struct {
        int columns;
        const char* file;
    } columns[] = {{2, "columns2.xpm"}, {3, "columns3.xpm"}, {4, "columns4.xpm"}, {9, "columns4.xpm"},
                   {1, "columns1.xpm"}};
    for (auto& c : columns) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget("spin_num_columns")), c.columns);
        pump();
        GdkPixbuf* file = gdk_pixbuf_new_from_file(c.file, nullptr);
        EXPECT_TRUE(same_picture(gtk_image_get_pixbuf(GTK_IMAGE(dialog_widget("pixmap_columns"))), file)) << c.columns;
        g_object_unref(file);
    }
}

TEST_F(PropertiesPages, HighlightingSwapsOnlyTheDefaultPitches)
{
    struct Case {
        const char* radio;
        int cpi, lpi, want_cpi, want_lpi;
    } cases[] = {
        {"radio_syntax_on", 10, 6, 12, 8},
        {"radio_syntax_off", 12, 8, 10, 6},
        {"radio_syntax_on", 11, 7, 11, 7},
        {"radio_syntax_off", 11, 7, 11, 7},
    };
    // The pitches are set before the radio, because its handler looks at them when it runs: 10/6
    // becomes 12/8 on switching on, while 11/7 stays.
    for (const Case& c : cases) {
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget("spin_chars_per_inch")), c.cpi);
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget("spin_lines_per_inch")), c.lpi);
        switch_on(c.radio);
        EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(dialog_widget("spin_chars_per_inch"))), c.want_cpi)
            << c.radio << " " << c.cpi << "/" << c.lpi;
        EXPECT_EQ(gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(dialog_widget("spin_lines_per_inch"))), c.want_lpi)
            << c.radio << " " << c.cpi << "/" << c.lpi;
    }
}

TEST_F(PropertiesPages, WithoutAPictureThePreviewIsWhiteWithARedCross)
{
    // The file is removed before the load, so the preview has no picture to draw.
    unlink("preview.xpm");
    load_preview_image();
    show_page(2);
    Snapshot s(dialog_widget("preview_image"));
    ASSERT_GT(s.width(), 20);
    const int w = s.width(), h = s.height();
    // The middles of the top and left sides lie away from both diagonals and must show the white
    // ground.
    EXPECT_EQ(s.at(w / 2, 3), 0xffffffu);
    EXPECT_EQ(s.at(3, h / 2), 0xffffffu);
    // The centre lies on both diagonals, the other two points on one each. The limits are wide
    // because the lines may be blended with the white around them.
    for (guint32 p : {s.at(w / 2, h / 2), s.at(w / 4, h / 4), s.at(w - 1 - w / 4, h / 4)}) {
        EXPECT_GT(p >> 16, 0xc0u) << std::hex << p;         // red
        EXPECT_LT((p >> 8) & 0xff, 0xc0u) << std::hex << p;  // not white
    }
}

TEST_F(PropertiesPages, PreviewFollowsEachControl)
{
    load_preview_image();
    show_page(2);
    GtkWidget* preview = dialog_widget("preview_image");
    GdkPixbuf* picture = gdk_pixbuf_new_from_file("preview.xpm", nullptr);
    ASSERT_NE(picture, nullptr);
    const int pw = gdk_pixbuf_get_width(picture), ph = gdk_pixbuf_get_height(picture);
    Snapshot before(preview);
    // A widget smaller than the picture would crop it, and the sample points could then lie
    // outside the snapshot.
    ASSERT_GE(before.width(), pw);
    ASSERT_GE(before.height(), ph);
    // Offset of the centred picture inside the widget; adding it to a picture coordinate gives the
    // widget coordinate.
    const int x0 = (before.width() - pw) / 2, y0 = (before.height() - ph) / 2;
    // Two opposite corners catch a shifted picture, and the inner points are spread over different
    // rows and columns.
    const int points[][2] = {{0, 0}, {pw / 2, ph / 3}, {pw / 4, ph * 3 / 4}, {pw - 1, ph - 1}, {pw * 4 / 5, ph / 5}};
    for (auto& p : points)
        EXPECT_EQ(before.at(x0 + p[0], y0 + p[1]), file_pixel(picture, p[0], p[1]));

    // Pairs a scale's setting with the factors it should lead to. The brightness scale counts in
    // percent, so 150 means 1.5, while gamma and hue are passed on as they are.
    struct Control {
        const char* scale;
        double value;
        float gamma, brightness, saturation, hue;
    } controls[] = {
        {"hscale_gamma", 2.0, 2, 1, 1, 0},
        {"hscale_brightness", 150, 1, 1.5f, 1, 0},
        {"hscale_saturation", 0, 1, 1, 0, 0},
        {"hscale_hue", 90, 1, 1, 1, 90},
    };
    for (const Control& c : controls) {
        gtk_range_set_value(GTK_RANGE(dialog_widget(c.scale)), c.value);
        pump();
        Snapshot after(preview);
        // Without this check a control that changed nothing might go unnoticed where the sample
        // points happen to keep their colours.
        EXPECT_FALSE(after == before) << c.scale;
        for (auto& p : points)
            EXPECT_EQ(after.at(x0 + p[0], y0 + p[1]),
                      adjusted(file_pixel(picture, p[0], p[1]), c.gamma, c.brightness, c.saturation, c.hue))
                << c.scale << " at " << p[0] << "," << p[1];
        // Going back to the defaults after each control means that the next one is measured alone
        // and not on top of the last.
        gtk_button_clicked(GTK_BUTTON(dialog_widget("button_image_defaults")));
        pump();
        Snapshot reset(preview);
        for (auto& p : points)
            EXPECT_TRUE(near_colour(reset.at(x0 + p[0], y0 + p[1]), file_pixel(picture, p[0], p[1])))
                << "defaults after " << c.scale;
    }
    g_object_unref(picture);
}

TEST_F(PropertiesPages, PreviewIsCentredOrCroppedToItsTopLeft)
{
    load_preview_image();
    GdkPixbuf* picture = gdk_pixbuf_new_from_file("preview.xpm", nullptr);
    ASSERT_NE(picture, nullptr);
    const int pw = gdk_pixbuf_get_width(picture), ph = gdk_pixbuf_get_height(picture);
    // The areas are smaller than the picture both ways, larger both ways, and wider but lower,
    // which shows that width and height are decided apart from each other.
    struct Area {
        int w, h;
    } areas[] = {{pw / 2, ph / 2}, {pw + 140, ph + 80}, {pw + 40, ph / 2}};
    for (const Area& a : areas) {
        // An offscreen window gives the drawing area the requested size without a window manager
        // having a say. The dialog's draw handler is connected by hand, so it runs on a widget of
        // any size.
        GtkWidget* window = gtk_offscreen_window_new();
        GtkWidget* area = gtk_drawing_area_new();
        gtk_widget_set_size_request(area, a.w, a.h);
        g_signal_connect(area, "draw", G_CALLBACK(on_preview_image_expose_event), nullptr);
        gtk_container_add(GTK_CONTAINER(window), area);
        gtk_widget_show_all(window);
        pump();
        Snapshot s(area);
        ASSERT_EQ(s.width(), a.w);
        // Where the area is smaller the picture starts at 0 and loses its far side; otherwise it
        // is centred. An area of pw + 140 by ph + 80 puts it at 70, 40, and pw + 40 by ph / 2 at
        // 20, 0.
        const int x0 = a.w < pw ? 0 : (a.w - pw) / 2, y0 = a.h < ph ? 0 : (a.h - ph) / 2;
        // The last picture pixel that is still visible: the picture's own corner, or the edge of
        // the area when cropped.
        const int last_x = MIN(a.w, pw) - 1, last_y = MIN(a.h, ph) - 1;
        EXPECT_TRUE(near_colour(s.at(x0, y0), file_pixel(picture, 0, 0))) << a.w << "x" << a.h;
        EXPECT_TRUE(near_colour(s.at(x0 + last_x, y0 + last_y), file_pixel(picture, last_x, last_y)))
            << a.w << "x" << a.h;
        // Without free space on the left, x0 - 1 would lie outside the snapshot.
        if (x0 > 0) {
            EXPECT_EQ(s.at(x0 - 1, y0), 0x808080u) << "left of the picture stays undrawn";
        }
        // Destroying the window takes the drawing area inside it along.
        gtk_widget_destroy(window);
    }
    g_object_unref(picture);
}

// A small preview.xpm in place of the installed one, read back from the
// middle of the preview widget, where it is centred.
std::vector<guint32> shown_preview(const char* xpm, int width, int height)
{
    // Removing the name first makes the new content a new file; writing straight to it would go
    // through a link to whatever the link names.
    unlink("preview.xpm");
    write_file("preview.xpm", xpm);
    load_preview_image();
    Snapshot s(dialog_widget("preview_image"));
    // The pixels are collected row by row from the top, the order in which the tests list them.
    // The page with the preview must be shown already, or the widget has no proper size.
    std::vector<guint32> pixels;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels.push_back(s.at((s.width() - width) / 2 + x, (s.height() - height) / 2 + y));
    return pixels;
}

TEST_F(PropertiesPages, PreviewRowsAreReadByTheirStride)
{
    // Three bytes a pixel and 5 pixels a row: rows padded to 16 bytes.
    const char xpm[] = "/* XPM */\nstatic char *p[] = {\n\"5 2 3 1\",\n\"r c #ff0000\",\n\"g c #00ff00\",\n"
                       "\"b c #0000ff\",\n\"rgbrg\",\n\"bbgrr\"};\n";
    show_page(2);
    EXPECT_EQ(shown_preview(xpm, 5, 2), (std::vector<guint32>{0xff0000, 0x00ff00, 0x0000ff, 0xff0000, 0x00ff00,
                                                               0x0000ff, 0x0000ff, 0x00ff00, 0xff0000, 0xff0000}));
}

TEST_F(PropertiesPages, TransparentPreviewPixelsShowThePaper)
{
    // A transparent colour gives four bytes a pixel.
    const char xpm[] = "/* XPM */\nstatic char *p[] = {\n\"3 2 3 1\",\n\". c None\",\n\"r c #ff0000\",\n"
                       "\"b c #0000ff\",\n\"r.b\",\n\".br\"};\n";
    show_page(2);
    EXPECT_EQ(shown_preview(xpm, 3, 2),
              (std::vector<guint32>{0xff0000, 0xffffff, 0x0000ff, 0xffffff, 0x0000ff, 0xff0000}));
}

TEST_F(PropertiesPages, ResolutionAndPercentageExcludeEachOther)
{
    GtkToggleButton* resolution = GTK_TOGGLE_BUTTON(dialog_widget("check_resolution"));
    GtkToggleButton* percent = GTK_TOGGLE_BUTTON(dialog_widget("check_percent_of_page"));
    // Each check box, when switched on, switches the other off, and only the scale of the active
    // one can be used.
    set_active("check_resolution");
    EXPECT_FALSE(gtk_toggle_button_get_active(percent));
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog_widget("hscale_resolution")));
    set_active("check_percent_of_page");
    EXPECT_FALSE(gtk_toggle_button_get_active(resolution));
    EXPECT_FALSE(gtk_widget_get_sensitive(dialog_widget("hscale_resolution")));
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog_widget("hscale_percentage")));

    // The three values differ from their defaults, so the button has something to undo. Setting a
    // range from code works even while the widget is insensitive.
    gtk_range_set_value(GTK_RANGE(dialog_widget("hscale_percentage")), 250);
    gtk_range_set_value(GTK_RANGE(dialog_widget("hscale_resolution")), 300);
    gtk_range_set_value(GTK_RANGE(dialog_widget("hscale_gamma")), 1.7);
    gtk_button_clicked(GTK_BUTTON(dialog_widget("button_image_defaults")));
    pump();
    // The defaults leave both boxes off, so the image is sized by neither of them, and the scales
    // return to 100, 72 and 1.
    EXPECT_FALSE(gtk_toggle_button_get_active(resolution));
    EXPECT_FALSE(gtk_toggle_button_get_active(percent));
    EXPECT_FALSE(gtk_widget_get_sensitive(dialog_widget("hscale_percentage")));
    EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(dialog_widget("hscale_percentage"))), 100);
    EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(dialog_widget("hscale_resolution"))), 72);
    EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(dialog_widget("hscale_gamma"))), 1);
}

TEST_F(PropertiesPages, NinePositions)
{
    show_page(2);
    // The order of the names gives the cell number: columns from left to right, rows from top to
    // bottom. The suffix _l is thus index 0 across but index 2 down.
    const char* hor[] = {"radio_pos_hor_l", "radio_pos_hor_m", "radio_pos_hor_r"};
    const char* ver[] = {"radio_pos_ver_u", "radio_pos_ver_m", "radio_pos_ver_l"};
    for (int v = 0; v < 3; v++)
        for (int h = 0; h < 3; h++) {
            // switch_on makes both handlers run even for a radio that is already active, so the
            // globals are set anew for each cell.
            switch_on(hor[h]);
            switch_on(ver[v]);
            EXPECT_EQ(image_hpos, h);
            EXPECT_EQ(image_vpos, v);
            Snapshot s(dialog_widget("draw_image_position"));
            ovk::PositionBox b = ovk::position_box(s.width(), s.height(), h, v);
            // A cell's far side is one past its last pixel: with a width of 60 the last column
            // ends at 60, while the last pixel is 59.
            b.x1 = MIN(b.x1, s.width() - 1);  // the sides of the last cells stay in the area
            b.y1 = MIN(b.y1, s.height() - 1);
            const int xm = (b.x0 + b.x1) / 2, ym = (b.y0 + b.y1) / 2;
            EXPECT_EQ(s.at(b.x0, ym), 0u) << "left side of " << h << "," << v;
            EXPECT_EQ(s.at(b.x1, ym), 0u) << "right side of " << h << "," << v;
            EXPECT_EQ(s.at(xm, b.y0), 0u) << "top of " << h << "," << v;
            // The limit of 0x80 instead of black leaves room for smoothing where the diagonals
            // cross.
            EXPECT_LT(s.at(xm, ym) & 0xff, 0x80u) << "the crossing diagonals of " << h << "," << v;
            // On the middle row the diagonals are at the centre, so a point two pixels from the
            // left side must be plain white.
            EXPECT_EQ(s.at(b.x0 + 2, ym), 0xffffffu) << "inside " << h << "," << v;
            // The middle of another cell is white.
            const ovk::PositionBox o = ovk::position_box(s.width(), s.height(), (h + 1) % 3, (v + 1) % 3);
            // One step further in both directions, wrapping from 2 to 0, gives a cell in another
            // row and another column, which shares no side with the chosen one.
            EXPECT_EQ(s.at((o.x0 + o.x1) / 2, (o.y0 + o.y1) / 2), 0xffffffu) << "another cell than " << h << "," << v;
        }
}

TEST_F(PropertiesPages, MarginUnitsRangesAndLines)
{
    show_page(1);
    // Custom margins are switched on first, because the margin fields cannot be used without them;
    // then the unit, then the values.
    set_active("check_custom_margins");
    set_text("entry_margin_units", "points");
    set_margins(36, 36, 36, 36);
    // Letter: a tenth of the page stays between opposite margins.
    EXPECT_NEAR(spin_upper("entry_top_margin"), 676.8, 0.001);
    // The same rule across the page: 612 - 36 - 61.2 = 514.8.
    EXPECT_NEAR(spin_upper("entry_left_margin"), 612 - 36 - 61.2, 0.001);
    set_margin_value(600, "entry_top_margin");
    pump();
    // A change of the top margin moves the limit of the bottom one: 792 - 600 - 79.2 = 112.8.
    EXPECT_NEAR(spin_upper("entry_bottom_margin"), 792 - 600 - 79.2, 0.001);
    // Back to 36, which the lines and unit changes below start from.
    set_margin_value(36, "entry_top_margin");
    pump();

    Snapshot lines(dialog_widget("draw_margins_preview"));
    const int w = lines.width(), h = lines.height();
    // Integer division cuts the position to a whole pixel: 198 rows would put the line at 198 x 36
    // / 792 = 9.
    const int top = h * 36 / 792, left = w * 36 / 612;
    EXPECT_EQ(lines.at(w / 2, top), 0u);
    // The bottom and right lines are measured back from the full height and width, at h - top and
    // w - left.
    EXPECT_EQ(lines.at(w / 2, h - top), 0u);
    EXPECT_EQ(lines.at(left, h / 2), 0u);
    EXPECT_EQ(lines.at(w - left, h / 2), 0u);
    // One pixel outside the line is margin and one pixel inside is paper, which pins the line to
    // its exact place.
    EXPECT_EQ(lines.at(w / 2, top - 1), 0xebebe8u) << "the margin is shaded";
    EXPECT_EQ(lines.at(left - 1, h / 2), 0xebebe8u);
    EXPECT_EQ(lines.at(w / 2, top + 1), 0xffffffu) << "the printable area is white";
    EXPECT_EQ(lines.at(w / 2, h / 2), 0xffffffu);

    // A new unit converts the margins and the page size instead of reading the old numbers anew:
    // 36 points become 0.5 inches and a length of 792 becomes 11.
    set_text("entry_margin_units", "in");
    expect_margins(0.5, 0.5, 0.5, 0.5, "in inches");
    EXPECT_FLOAT_EQ(page_length_units, 11);
    EXPECT_FLOAT_EQ(page_width_units, 8.5f);
    EXPECT_NEAR(spin_upper("entry_top_margin"), 11 - 0.5 - 1.1, 0.001);
    set_text("entry_margin_units", "cm");
    expect_margins(1.27, 1.27, 1.27, 1.27, "in centimetres");
    set_text("entry_margin_units", "mm");  // unknown: points
    expect_margins(36, 36, 36, 36, "an unknown unit counts as points");
    EXPECT_FLOAT_EQ(margin_unit_factor, 1);
    // After the way through inches and centimetres the margins must again give the very same
    // pixels as at the start.
    EXPECT_TRUE(Snapshot(dialog_widget("draw_margins_preview")) == lines) << "the same margins in points";
}

TEST_F(PropertiesPages, CustomMarginsOffTakeTheImageableArea)
{
    use_pages_printer();
    show_page(1);
    // The page size comes from the PPD's paper dimension, 595 by 842, in the current unit, which
    // is still points.
    set_text("entry_paper_size", "A4");
    EXPECT_FLOAT_EQ(page_length_units, 842);
    EXPECT_FLOAT_EQ(page_width_units, 595);
    set_active("check_custom_margins");
    set_text("entry_margin_units", "points");
    // 50 is none of the A4 margins, so the values checked below can come only from switching
    // custom margins off.
    set_margins(50, 50, 50, 50);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dialog_widget("check_custom_margins")), FALSE);
    pump();
    // Derived from the area 18 36 577 806: top 842 - 806 = 36, bottom 36, left 18 and right 595 -
    // 577 = 18.
    expect_margins(36, 36, 18, 18, "A4 in points");
    for (const char* name :
         {"entry_top_margin", "entry_bottom_margin", "entry_left_margin", "entry_right_margin", "combo_margin_units"})
        EXPECT_FALSE(gtk_widget_get_sensitive(dialog_widget(name))) << name;

    // In inches, a paper change follows in the unit.
    set_active("check_custom_margins");
    EXPECT_TRUE(gtk_widget_get_sensitive(dialog_widget("entry_top_margin")));
    set_text("entry_margin_units", "in");
    expect_margins(0.5, 0.5, 0.25, 0.25, "A4 in inches");
    // The field takes the PPD's readable text "US Letter", not the keyword Letter. With inches
    // selected, 792 by 612 points become 11 by 8.5.
    set_text("entry_paper_size", "US Letter");
    EXPECT_FLOAT_EQ(page_length_units, 11);
    EXPECT_FLOAT_EQ(page_width_units, 8.5f);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dialog_widget("check_custom_margins")), FALSE);
    pump();
    // Letter's area leaves 18 points on all four sides, which is 18 / 72 = 0.25 inches.
    expect_margins(0.25, 0.25, 0.25, 0.25, "Letter in inches");

    // A size without an imageable area; a name the PPD does not have keeps the page.
    set_active("check_custom_margins");
    set_text("entry_paper_size", "No Margins Given");
    // The size without an area still has a paper dimension: 700 points are 9.7222 inches.
    EXPECT_NEAR(page_length_units, 700 / 72.0, 1e-4);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(dialog_widget("check_custom_margins")), FALSE);
    pump();
    expect_margins(12 / 72.0, 12 / 72.0, 12 / 72.0, 12 / 72.0, "no imageable area: 12 points");
    // The PPD has no Tabloid, so the length stays that of the size chosen before.
    set_text("entry_paper_size", "Tabloid");
    EXPECT_NEAR(page_length_units, 700 / 72.0, 1e-4);
}

}  // namespace
