// The dialog description and the dialog module agree: every handler that
// vexmo.glade names is exported by vexmo-gtk.so (so the builder finds it),
// and every widget name that the dialog's sources look up is in the file.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <dirent.h>

#include <functional>
#include <sstream>
#include <cstring>
#include <set>
#include <string>

#include "run-program.h"
#include "sandbox.h"

namespace {

// Collects the widget ids and signal handler names of the dialog's glade file into two sets and
// holds them against two independent sources: the symbols nm prints for the built module, and the
// string literals in the gui sources. Both tests parse the file afresh through read_description,
// so neither depends on the other having run. Each also demands a minimum count, so a parse or
// scan that finds nothing cannot pass as agreement.
struct Description {
    std::set<std::string> ids, handlers;
};

Description read_description()
{
    Description d;
    xmlDocPtr doc = xmlParseFile((std::string(OVK_SOURCE_DIR) + "/data/vexmo.glade").c_str());
    EXPECT_NE(doc, nullptr);
    // A function that returns a value cannot use ASSERT, so the failure is recorded above and an
    // empty description goes back to the test.
    if (!doc)
        return d;
    auto attribute = [](xmlNodePtr node, const char* name) {
        xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
        // xmlGetProp hands over a copy that must be freed, or null when the attribute is missing;
        // a missing attribute reads as an empty string.
        std::string s = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return s;
    };
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr node) {
        // Siblings are taken by the loop and children by recursion, so the call depth follows the
        // nesting of the file, not its length.
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            std::string tag = reinterpret_cast<const char*>(node->name);
            if (tag == "object" && !attribute(node, "id").empty())
                d.ids.insert(attribute(node, "id"));
            if (tag == "signal")
                d.handlers.insert(attribute(node, "handler"));
            walk(node->children);
        }
    };
    walk(xmlDocGetRootElement(doc));
    xmlFreeDoc(doc);
    return d;
}

TEST(DialogDescription, EveryHandlerIsExportedByTheModule)
{
    Description d = read_description();
    ASSERT_GT(d.handlers.size(), 50u);
    ovk_test::RunResult r = ovk_test::run_program(ovk_test::ProgramRun(
        {"/usr/bin/nm", "-D", "--defined-only", std::string(OVK_BUILD_DIR) + "/gui/vexmo-gtk.so"}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::set<std::string> exported;  // lines "address type name" of code symbols
    std::istringstream in(r.out);
    // Every symbol has three fields because --defined-only leaves out imports, which have no
    // address and would shift the reading.
    for (std::string address, type, symbol; in >> address >> type >> symbol;)
        if (type == "T" || type == "W")
            exported.insert(symbol);
    for (const std::string& handler : d.handlers)
        EXPECT_TRUE(exported.count(handler)) << handler << " is not exported by vexmo-gtk.so";
}

TEST(DialogDescription, EveryWidgetTheCodeNamesIsInTheFile)
{
    Description d = read_description();
    // Widget names follow the description's kinds: a prefix, then words.
    static const char* const kinds[] = {"radio_", "check_", "spin_", "entry_", "combo_", "lbl_", "label_",
                                        "hscale_", "pixmap_", "draw_", "button_", "btn_", "ctree_", "list_",
                                        "frame_", "adj_", "store_", "properties_", "vexmo_", "preview_"};
    auto widget_name = [](const std::string& text) {
        if (text == "notebook")
            return true;
        if (text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            return false;
        // The prefix needs something after it: "spin_chars_per_inch" counts, a bare "spin_" does
        // not.
        for (const char* kind : kinds)
            if (text.rfind(kind, 0) == 0 && text.size() > strlen(kind))
                return true;
        return false;
    };
    std::string dir = std::string(OVK_SOURCE_DIR) + "/gui";
    int names = 0;
    DIR* d_ = opendir(dir.c_str());
    ASSERT_NE(d_, nullptr);
    for (struct dirent* e; (e = readdir(d_)) != nullptr;) {
        std::string file = e->d_name;
        // The length is tested first because size() - 4 would wrap around for names such as ".".
        if (file.size() < 5 || file.substr(file.size() - 4) != ".cpp" || file == "main.cpp")
            continue;  // main.cpp names the module's entry points, no widgets
        std::string text = ovk_test::read_file(dir + "/" + file);
        for (size_t open = text.find('"'); open != std::string::npos;) {
            size_t close = text.find('"', open + 1);
            if (close == std::string::npos)
                break;
            std::string literal = text.substr(open + 1, close - open - 1);
            open = text.find('"', close + 1);
            if (!widget_name(literal))
                continue;
            names++;
            EXPECT_TRUE(d.ids.count(literal)) << file << " names " << literal << ", which vexmo.glade lacks";
        }
    }
    closedir(d_);
    EXPECT_GT(names, 100);
}

}  // namespace
