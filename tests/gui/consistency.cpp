// The dialog description and the dialog module agree: every handler that
// vexmo.glade names is exported by vexmo-gtk.so (so the builder finds it),
// and every widget name that the dialog's sources look up is in the file.
#include <gtest/gtest.h>
#include <libxml/parser.h>

#include <dirent.h>

#include <functional>
#include <regex>
#include <sstream>
#include <set>
#include <string>

#include "run-program.h"
#include "sandbox.h"

namespace {

struct Description {
    std::set<std::string> ids, handlers;
};

Description read_description()
{
    Description d;
    xmlDocPtr doc = xmlParseFile((std::string(OVK_SOURCE_DIR) + "/data/vexmo.glade").c_str());
    EXPECT_NE(doc, nullptr);
    if (!doc)
        return d;
    auto attribute = [](xmlNodePtr node, const char* name) {
        xmlChar* v = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
        std::string s = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return s;
    };
    std::function<void(xmlNodePtr)> walk = [&](xmlNodePtr node) {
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
    std::set<std::string> exported;
    std::regex line(R"(^[0-9a-f]+ [TW] (\S+)$)");
    std::smatch m;
    std::istringstream in(r.out);
    for (std::string l; std::getline(in, l);)
        if (std::regex_match(l, m, line))
            exported.insert(m[1]);
    for (const std::string& handler : d.handlers)
        EXPECT_TRUE(exported.count(handler)) << handler << " is not exported by vexmo-gtk.so";
}

TEST(DialogDescription, EveryWidgetTheCodeNamesIsInTheFile)
{
    Description d = read_description();
    // Widget names follow the description's kinds: a prefix, then words.
    std::regex name(
        R"re("((?:radio|check|spin|entry|combo|lbl|label|hscale|pixmap|draw|button|btn|ctree|list|frame|adj|store|properties|vexmo|preview|notebook)(?:_[a-z0-9]+)*)")re");
    std::string dir = std::string(OVK_SOURCE_DIR) + "/gui";
    int names = 0;
    DIR* d_ = opendir(dir.c_str());
    ASSERT_NE(d_, nullptr);
    for (struct dirent* e; (e = readdir(d_)) != nullptr;) {
        std::string file = e->d_name;
        if (file.size() < 5 || file.substr(file.size() - 4) != ".cpp" || file == "main.cpp")
            continue;  // main.cpp names the module's entry points, no widgets
        std::string text = ovk_test::read_file(dir + "/" + file);
        for (std::sregex_iterator it(text.begin(), text.end(), name), end; it != end; ++it) {
            std::string widget = (*it)[1];
            if (widget.find('_') == std::string::npos && widget != "notebook")
                continue;  // a plain word, not a widget name
            if (widget.rfind(".xpm") != std::string::npos || widget.rfind("vexmo-", 0) == 0)
                continue;
            names++;
            EXPECT_TRUE(d.ids.count(widget)) << file << " names " << widget << ", which vexmo.glade lacks";
        }
    }
    closedir(d_);
    EXPECT_GT(names, 100);
}

}  // namespace
