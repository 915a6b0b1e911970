// Test helpers for the PPD engine: reading PPD text from memory, the paths
// of the PPD fixtures, and a locale whose decimal separator is a comma.
#ifndef OVK_TEST_PPD_TEST_H
#define OVK_TEST_PPD_TEST_H

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "ovk.h"
#include "ppd.h"

namespace ovk_test {

// Reads a whole PPD text through ppdOpen.
inline ovk::PpdFilePtr ppd_from_text(const std::string& text)
{
    FILE* f = tmpfile();
    if (!f)
        return nullptr;
    fwrite(text.data(), 1, text.size(), f);
    rewind(f);
    ovk::PpdFilePtr ppd(ovk::ppdOpen(f));
    fclose(f);
    return ppd;
}

// Reads statements after a "PPD-Adobe 4.3" header.
inline ovk::PpdFilePtr ppd_body(const std::string& body)
{
    return ppd_from_text("*PPD-Adobe: \"4.3\"\n" + body);
}

// Path of a PPD fixture.
inline std::string ppd_fixture(const std::string& name)
{
    return std::string(OVK_TEST_SUPPORT_DIR) + "/ppd/" + name;
}

// A text listing of what a reader made of a file, for comparing two reads.
inline std::string ppd_dump(const ovk::PpdFile* ppd)
{
    std::string d;
    char line[256];
    for (int g = 0; g < ppd->num_groups; g++) {
        const ovk::PpdGroup& grp = ppd->groups[g];
        d += "group " + std::string(grp.name) + "/" + grp.text + "\n";
        for (int o = 0; o < grp.num_options; o++) {
            const ovk::PpdOption& opt = grp.options[o];
            snprintf(line, sizeof line, " option %s/%s default %s ui %d section %d order %g\n", opt.keyword,
                     opt.text, opt.default_choice, opt.ui, opt.section, double(opt.order));
            d += line;
            for (int c = 0; c < opt.num_choices; c++)
                d += "  choice " + std::string(opt.choices[c].choice) + "/" + opt.choices[c].text + " [" +
                     (opt.choices[c].code ? opt.choices[c].code : "(none)") + "]\n";
        }
    }
    for (int i = 0; i < ppd->num_sizes; i++) {
        const ovk::PpdSize& s = ppd->sizes[i];
        snprintf(line, sizeof line, "size %s/%s %s %g %g %g %g %g %g band %d\n", s.name, s.text, s.keyword,
                 double(s.width), double(s.length), double(s.left), double(s.bottom), double(s.right),
                 double(s.top), s.gdi_band);
        d += line;
    }
    for (int i = 0; i < ppd->num_constraints; i++) {
        const ovk::PpdConstraint& c = ppd->constraints[i];
        d += "constraint " + std::string(c.option1) + " " + c.choice1 + " " + c.option2 + " " + c.choice2 + "\n";
    }
    for (int i = 0; i < ppd->num_fonts; i++)
        d += "font " + std::string(ppd->fonts[i]) + " " + ppd->font_records[i].version + "\n";
    for (int i = 0; i < ppd->num_queries; i++)
        d += "query " + std::string(ppd->queries[i].keyword) + " [" + ppd->queries[i].code + "]\n";
    auto text = [&](const char* name, const char* v) { d += std::string(name) + " [" + (v ? v : "(none)") + "]\n"; };
    text("jcl_begin", ppd->jcl_begin);
    text("jcl_to_ps", ppd->jcl_to_ps);
    text("jcl_end", ppd->jcl_end);
    text("nick_name", ppd->nick_name);
    return d;
}

// While alive, the process runs under a German locale (decimal comma),
// built with localedef into a private directory named by LOCPATH.
class CommaLocale {
public:
    CommaLocale()
    {
        static LocaleDir dir;
        if (dir.path.empty() || setenv("LOCPATH", dir.path.c_str(), 1) != 0)
            return;
        active_ = setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~CommaLocale()
    {
        setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    bool active() const { return active_; }

private:
    struct LocaleDir {
        std::string path;
        LocaleDir()
        {
            char tmpl[] = "/tmp/ovk-locale-XXXXXX";
            if (!mkdtemp(tmpl))
                return;
            int null_fd = open("/dev/null", O_WRONLY);
            std::string target = std::string(tmpl) + "/de_DE.UTF-8";
            int status = ovk::OVK_ExecProgram("localedef", 1, 0, null_fd, dup(null_fd), 0, "-i", "de_DE", "-f",
                                              "UTF-8", target.c_str(), nullptr);
            path = tmpl;
            if (status != 0) {
                std::filesystem::remove_all(path);
                path.clear();
            }
        }
        ~LocaleDir()
        {
            if (!path.empty())
                std::filesystem::remove_all(path);
        }
    };
    bool active_ = false;
};

}  // namespace ovk_test

#endif
