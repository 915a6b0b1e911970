// The image page of the properties dialog: the preview picture loaded once
// from "preview.xpm", recoloured by gamma, brightness, saturation and hue
// with colour matrices, and drawn centred or cropped; the defaults button
// and the resolution and percentage-of-page checks that exclude each other.
#include <cmath>

#include "properties-pages.h"

namespace ovk {

namespace {

// 4 x 4 matrices applied to row vectors [r g b 1]: applying M, then N, is M x N.
struct Matrix {
    // The first index is the input component and the second the result's, so m[0][1] is how much
    // red goes into green; row 3 holds constants, since the fourth component is 1.
    float m[4][4];
};

Matrix identity()
{
    Matrix r{};
    for (int i = 0; i < 4; i++)
        r.m[i][i] = 1;
    return r;
}

Matrix multiply(const Matrix& a, const Matrix& b)
{
    Matrix r{};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            for (int k = 0; k < 4; k++)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

Matrix rotate_x(float sine, float cosine)
{
    Matrix r = identity();
    r.m[1][1] = cosine;
    r.m[1][2] = sine;
    r.m[2][1] = -sine;
    r.m[2][2] = cosine;
    return r;
}

Matrix rotate_y(float sine, float cosine)
{
    Matrix r = identity();
    r.m[0][0] = cosine;
    r.m[0][2] = -sine;
    r.m[2][0] = sine;
    r.m[2][2] = cosine;
    return r;
}

Matrix rotate_z(float sine, float cosine)
{
    Matrix r = identity();
    r.m[0][0] = cosine;
    r.m[0][1] = sine;
    r.m[1][0] = -sine;
    r.m[1][1] = cosine;
    return r;
}

// Adds dx times x and dy times y to z and leaves x and y alone, so the same call with -dx and -dy
// undoes it.
Matrix shear_z(float dx, float dy)
{
    Matrix r = identity();
    r.m[0][2] = dx;
    r.m[1][2] = dy;
    return r;
}

// Luminance weights of red, green and blue.
constexpr float kRed = 0.3086f, kGreen = 0.6094f, kBlue = 0.0820f;

// At s = 1 this is the identity; at s = 0 the three colour columns all hold the weights, so a
// colour becomes its luminance in grey: red 255 gives 255 x 0.3086 = 78.7 in each channel. The
// weights sum to 1, so greys keep their value at any s.
Matrix saturation_matrix(float s)
{
    Matrix r{};
    const float weights[3] = {kRed, kGreen, kBlue};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            r.m[i][j] = (1 - s) * weights[i] + (i == j ? s : 0);
    r.m[3][3] = 1;
    return r;
}

// Rotation of the hue about the grey axis, with the luminance plane kept.
Matrix hue_matrix(float degrees)
{
    const float r2 = std::sqrt(2.0f), r3 = std::sqrt(3.0f);
    // These two turns bring the grey axis onto z: [1 1 1] becomes [1 0 sqrt(2)] after the first
    // and [0 0 sqrt(3)] after the second.
    Matrix h = multiply(identity(), rotate_x(1 / r2, 1 / r2));
    h = multiply(h, rotate_y(-1 / r3, r2 / r3));
    const float l[4] = {kRed, kGreen, kBlue, 1};
    float lum[3] = {};
    // Carries the luminance weights through the same turns. The 1 in l[3] adds nothing, as row 3
    // of a pure rotation is 0 in these columns.
    for (int j = 0; j < 3; j++)
        for (int k = 0; k < 4; k++)
            lum[j] += l[k] * h.m[k][j];
    // After this shear z is proportional to luminance, so the turn about z changes the hue and
    // leaves luminance as it was. lum[2] is the weights' sum over sqrt(3), about 0.577, so the
    // division is defined.
    const float dx = lum[0] / lum[2], dy = lum[1] / lum[2];
    h = multiply(h, shear_z(dx, dy));
    const float theta = degrees * static_cast<float>(M_PI) / 180;
    h = multiply(h, rotate_z(std::sin(theta), std::cos(theta)));
    // The steps are undone in reverse order with negated sines and shears; at 0 degrees the whole
    // product comes out as the identity, apart from rounding.
    h = multiply(h, shear_z(-dx, -dy));
    h = multiply(h, rotate_y(1 / r3, r2 / r3));
    return multiply(h, rotate_x(-1 / r2, 1 / r2));
}

}  // namespace

void adjust_colours(const unsigned char* in, unsigned char* out, size_t pixels, float gamma, float brightness,
                    float saturation, float hue)
{
    const Matrix m = multiply(hue_matrix(hue), saturation_matrix(saturation));
    for (size_t p = 0; p < pixels; p++, in += 4, out += 4) {
        const float v[4] = {float(in[0]), float(in[1]), float(in[2]), 1};
        for (int j = 0; j < 3; j++) {
            float c = 0;
            for (int k = 0; k < 4; k++)
                c += v[k] * m.m[k][j];
            c *= brightness;
            // Brightness has already been applied here. Values at or below 0 skip pow, which gives
            // NaN for a negative base with a fractional exponent. With gamma 2, 128 becomes 255 x
            // (128 / 255)^2 = 64.25, rounded to 64.
            if (gamma != 1.0f)
                c = c <= 0 ? 0 : std::nearbyint(255 * std::pow(c / 255, gamma));
            // Matrices and brightness can push a channel out of range, and converting such a float
            // to a byte is undefined, so it is clamped first: 200 at brightness 1.5 is 300 and
            // ends as 255.
            out[j] = static_cast<unsigned char>(c < 0 ? 0 : c > 255 ? 255 : c);
        }
        out[3] = 255;
    }
}

}  // namespace ovk

using namespace ovk;

namespace {

GtkWidget* preview_widget;
int preview_width, preview_height;
// Non-null means a picture is loaded; load_preview_image sets it together with the adjusted buffer
// and the size.
unsigned char* preview_original;  // width x height x {red, green, blue, 0}
unsigned char* preview_adjusted;  // the same, recoloured, {red, green, blue, 255}
float preview_gamma = 1;
float preview_brightness = 1;
float preview_saturation = 1;
float preview_hue = 0;

// The value of a colour control: its adjustment, or the scale itself.
float control_value(GObject* control)
{
    if (GTK_IS_RANGE(control))
        return static_cast<float>(gtk_range_get_value(GTK_RANGE(control)));
    if (GTK_IS_ADJUSTMENT(control))
        return static_cast<float>(gtk_adjustment_get_value(GTK_ADJUSTMENT(control)));
    return 0;
}

// Sets a scale and lets its adjustment tell its listeners.
void set_scale(const char* name, double value)
{
    GtkWidget* scale = properties_widget(name);
    if (!scale)
        return;
    GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(scale));
    gtk_adjustment_set_value(adjustment, value);
    gtk_range_set_adjustment(GTK_RANGE(scale), adjustment);
    g_signal_emit_by_name(adjustment, "changed");
}

void set_check(const char* name, gboolean active)
{
    if (GtkWidget* check = properties_widget(name))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check), active);
}

// One of the two image-size checks: on switches the other off; its scale
// is sensitive exactly while it is on.
void exclusive_check(GtkToggleButton* button, const char* other, const char* scale)
{
    gboolean on = gtk_toggle_button_get_active(button);
    // If the other check was on, switching it off runs its own toggled handler, which comes back
    // here with on false, so the mutual calls end there.
    if (on)
        set_check(other, FALSE);
    if (GtkWidget* w = properties_widget(scale))
        gtk_widget_set_sensitive(w, on);
}

}  // namespace

void load_preview_image()
{
    // A failed load leaves preview_original null, so a later call tries again.
    if (preview_original)
        return;
    g_free(preview_adjusted);
    preview_adjusted = nullptr;
    preview_widget = properties_widget("preview_image");

    GdkPixbuf* picture = gdk_pixbuf_new_from_file("preview.xpm", nullptr);
    if (!picture)
        return;
    const int w = gdk_pixbuf_get_width(picture), h = gdk_pixbuf_get_height(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
    const gsize bytes = gsize(w) * gsize(h) * 4;
    unsigned char* original = static_cast<unsigned char*>(g_try_malloc(bytes));
    unsigned char* adjusted = static_cast<unsigned char*>(g_try_malloc(bytes));
    // Failed allocations and unsupported formats share one exit; g_free accepts null, and the size
    // and preview_original are still untouched.
    if (!original || !adjusted || gdk_pixbuf_get_bits_per_sample(picture) != 8 || channels < 3) {
        g_free(original);
        g_free(adjusted);
        g_object_unref(picture);
        return;
    }
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    for (int y = 0; y < h; y++) {
        // Source rows may be padded, so they step by the stride, while the copies are packed at w
        // x 4 bytes.
        const guchar* row = pixels + gsize(y) * stride;
        for (int x = 0; x < w; x++) {
            const guchar* p = row + x * channels;
            const int alpha = channels == 4 ? p[3] : 255;  // a transparent colour shows the white paper
            unsigned char* q = original + (gsize(y) * w + x) * 4;
            unsigned char* a = adjusted + (gsize(y) * w + x) * 4;
            // Blends with white, and the 127 rounds to nearest: a value of 100 at alpha 128 gives
            // (12800 + 32385 + 127) / 255 = 177, and alpha 0 gives 255.
            for (int c = 0; c < 3; c++)
                a[c] = q[c] = static_cast<unsigned char>((p[c] * alpha + 255 * (255 - alpha) + 127) / 255);
            q[3] = 0;
            a[3] = 255;  // drawn as it is until the first adjustment
        }
    }
    g_object_unref(picture);
    preview_width = w;
    preview_height = h;
    preview_original = original;
    preview_adjusted = adjusted;
}

void adjust_preview_image()
{
    if (!preview_original)
        return;
    // Starts from the untouched original every time, so repeated changes of the scales don't pile
    // up losses.
    adjust_colours(preview_original, preview_adjusted, size_t(preview_width) * size_t(preview_height), preview_gamma,
                   preview_brightness, preview_saturation, preview_hue);
}

void draw_preview_image(GtkWidget* widget, cairo_t* cr)
{
    if (!preview_adjusted)
        return;
    const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    // A widget 300 wide puts a picture 200 wide at x = 50; a widget narrower than the picture
    // starts at 0 and crops the right side.
    const int x = width < preview_width ? 0 : (width - preview_width) / 2;
    const int y = height < preview_height ? 0 : (height - preview_height) / 2;
    // The pixbuf borrows preview_adjusted without copying or freeing it, so the unref below drops
    // just the wrapper.
    GdkPixbuf* picture = gdk_pixbuf_new_from_data(preview_adjusted, GDK_COLORSPACE_RGB, TRUE, 8, preview_width,
                                                  preview_height, preview_width * 4, nullptr, nullptr);
    gdk_cairo_set_source_pixbuf(cr, picture, x, y);
    cairo_rectangle(cr, x, y, MIN(width, preview_width), MIN(height, preview_height));
    cairo_fill(cr);
    g_object_unref(picture);
}

void update_preview_image()
{
    adjust_preview_image();
    if (preview_widget && gtk_widget_get_realized(preview_widget) && preview_original)
        gtk_widget_queue_draw(preview_widget);
}

void on_gamma_value_changed(GObject* control, gpointer)
{
    preview_gamma = control_value(control);
    update_preview_image();
}

void on_brightness_value_changed(GObject* control, gpointer)
{
    // The scale is in percent: 150 becomes the factor 1.5.
    preview_brightness = control_value(control) / 100;
    update_preview_image();
}

void on_saturation_value_changed(GObject* control, gpointer)
{
    preview_saturation = control_value(control) / 100;
    update_preview_image();
}

void on_hue_value_changed(GObject* control, gpointer)
{
    preview_hue = control_value(control);
    update_preview_image();
}

gboolean on_preview_image_expose_event(GtkWidget* widget, cairo_t* cr, gpointer)
{
    if (preview_original) {
        draw_preview_image(widget, cr);
        return TRUE;
    }
    const int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_move_to(cr, 0, 0);
    cairo_line_to(cr, width, height);
    cairo_move_to(cr, 0, height);
    cairo_line_to(cr, width, 0);
    cairo_stroke(cr);
    return TRUE;
}

void on_button_image_defaults_clicked(GtkButton*, gpointer)
{
    set_scale("hscale_gamma", 1);
    set_scale("hscale_hue", 0);
    set_scale("hscale_saturation", 100);
    set_scale("hscale_brightness", 100);
    // A check that was on makes its scale insensitive as it goes off; the scale still gets its
    // default for the next time.
    set_check("check_resolution", FALSE);
    set_scale("hscale_resolution", 72);
    set_check("check_percent_of_page", FALSE);
    set_scale("hscale_percentage", 100);
}

void on_check_resolution_toggled(GtkToggleButton* button, gpointer)
{
    exclusive_check(button, "check_percent_of_page", "hscale_resolution");
}

void on_check_percent_toggled(GtkToggleButton* button, gpointer)
{
    exclusive_check(button, "check_resolution", "hscale_percentage");
}
