// Takes pictures of the print dialog for the README: the main window and
// each properties page, on the test spooler with the office fixture PPD,
// under the X server that $DISPLAY names; PNG files into the given folder.
#include <string>

#include "dialog-fixture.h"
#include "test-backend.h"

using namespace ovk_test;

namespace {

std::string folder;

// The window's picture as the X server shows it.
void snapshot(GtkWidget* window, const std::string& name)
{
    gtk_window_present(GTK_WINDOW(window));
    for (int i = 0; i < 40; i++) {
        pump();
        g_usleep(10000);
    }
    GdkWindow* w = gtk_widget_get_window(window);
    GdkPixbuf* picture = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
    std::string path = folder + "/" + name + ".png";
    if (!picture || !gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr))
        fprintf(stderr, "dialog-screenshots: %s cannot be written\n", path.c_str());
    else
        printf("%s\n", path.c_str());
    if (picture)
        g_object_unref(picture);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: dialog-screenshots FOLDER\n");
        return 2;
    }
    folder = argv[1];
    DialogInstall inst;
    inst.write_config("cups", "  <printer queue=\"office\" ppd=\"ppd/C/office.ppd\"/>\n");
    ChildResult r = inst.run_dialog([] { add_queue("office"); add_queue("draft"); }, "office", [] {
        set_text("entry_pages_arbitrary", "1-3,7");
        gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget("spin_num_copies")), 2);
        snapshot(dialog_widget("vexmo_dlg"), "main-window");
        click("button_properties");
        static const char* const pages[] = {"general", "margins", "image", "text", "hpgl2", "advanced"};
        GtkNotebook* notebook = GTK_NOTEBOOK(dialog_widget("notebook"));
        for (int i = 0; i < 6; i++) {
            gtk_notebook_set_current_page(notebook, i);
            if (i == 1) {  // margins of 2.5 cm, 2 cm at the foot
                set_active("check_custom_margins");
                set_text("entry_margin_units", "cm");
                for (const char* spin : {"entry_top_margin", "entry_left_margin", "entry_right_margin"})
                    gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget(spin)), 2.5);
                gtk_spin_button_set_value(GTK_SPIN_BUTTON(dialog_widget("entry_bottom_margin")), 2);
            }
            if (i == 5)
                select_advanced_row("Output Tray");
            snapshot(properties_window, std::string("properties-") + pages[i]);
        }
    });
    fputs(r.output.c_str(), stdout);
    return r.status;
}
