// Tests of the PPD engine on a fixed sample of the real PPD files that
// Debian's driver packages ship (see tests/support/ppd/make-sample.sh):
// every file opens, its options, choices and defaults agree with a plain
// scan of the file, the defaults mark, and every section can be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ppd.h"
#include "ppd/ppd-sample.h"
#include "sandbox.h"

using namespace ovk;

namespace {

// Shifts ASCII letters only, by the fixed offset of 32 ('A' 65 becomes 'a' 97). The result doesn't
// depend on the locale, and bytes outside A-Z pass through unchanged.
std::string lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    return s;
}

// What a plain line scan finds in a PPD: UI options with their choice
// keywords, and the last default of each option.
struct Scan {
    // An option whose block holds no choice lines still has an entry here, with an empty set.
    std::map<std::string, std::set<std::string>> choices;  // lower-case keyword -> choices
    std::map<std::string, std::string> defaults;           // lower-case keyword -> default
};

// Works line by line with two pieces of state, the open option block and whether a quoted value is
// still running. It shares no code with the engine's reader, so the two results can be checked
// against each other.
Scan scan(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // Turning CR into LF makes CR, LF and CRLF files split alike. CRLF then yields extra empty
    // lines, which the size test below drops.
    for (char& c : text)
        if (c == '\r')
            c = '\n';
    Scan s;
    std::string open;  // lower-case keyword of the open option block
    // Lives outside the loop because a quoted value may span lines; text inside it that looks like
    // a statement must not be read as one.
    bool quoted = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // Decided before this line's own quotes are counted, so a statement that opens a long
        // value still counts as a statement.
        bool starts_statement = !quoted && line.size() > 1 && line[0] == '*' && line[1] != '%';
        size_t colon = line.find(':');
        // Quotes count from the start of a continued value, otherwise from the colon on. Comments
        // and lines without a colon are skipped whole, so a stray quote there can't open a value.
        size_t from = quoted ? 0 : line.compare(0, 2, "*%") == 0 || colon == std::string::npos ? line.size() : colon;
        bool was_quoted = quoted;
        for (size_t i = from; i < line.size(); i++)
            if (line[i] == '"') {
                quoted = !quoted;
                // After the closing quote the rest of the line is ignored, so a later stray quote
                // can't reopen the value. Lines starting with *Font keep toggling to their end.
                if (!quoted && line.compare(0, 5, "*Font") != 0)
                    break;
            }
        if (!starts_statement || was_quoted)
            continue;
        size_t end = line.find_first_of(" \t:");
        // For "*PageSize A4/A4: ..." end is 9, and the 8 characters from index 1 give "PageSize".
        std::string keyword = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        if (keyword == "OpenUI" || keyword == "JCLOpenUI") {
            // The option name follows the second star: "*OpenUI *PageSize/Media Size: PickOne" has
            // it at 8 and the slash at 17, which leaves "PageSize".
            size_t star = line.find('*', 1);
            size_t stop = line.find_first_of("/:", star);
            std::string k = line.substr(star + 1, stop - star - 1);
            while (!k.empty() && (k.back() == ' ' || k.back() == '\t'))
                k.pop_back();
            open = lower(k);
            // The bare subscript creates the entry, so an option without choices is compared too.
            s.choices[open];
        } else if (keyword == "CloseUI" || keyword == "JCLCloseUI") {
            open.clear();
        } else if (keyword.compare(0, 7, "Default") == 0 && keyword != "DefaultColorSpace" &&
                   colon != std::string::npos) {
            // Keeps what lies between the colon and any slash, without outer blanks:
            // "*DefaultPageSize: A4/A4 210mm" gives "A4". A blank value ends up empty.
            std::string v = line.substr(colon + 1);
            v.erase(0, v.find_first_not_of(" \t"));
            v = v.substr(0, v.find('/'));
            v = v.substr(0, v.find_last_not_of(" \t") + 1);
            // Assignment lets a repeated default replace the earlier one, inside or outside a
            // block. Values are cut to 40 characters before they are compared.
            s.defaults[lower(keyword.substr(7))] = v.substr(0, 40);
        } else if (!open.empty() && lower(keyword) == open && end != std::string::npos && line[end] != ':' &&
                   colon != std::string::npos) {
            // The choice keyword runs up to the slash or colon, so its translation is dropped.
            // Repeated choices collapse in the set.
            size_t b = line.find_first_not_of(" \t", end);
            size_t e = line.find_first_of("/:", b);
            s.choices[open].insert(line.substr(b, e - b));
        }
    }
    return s;
}

class PpdReal : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string reason;
        // An empty sample fails the run under CI but skips the tests elsewhere. Either way the
        // test body doesn't run.
        files = ovk_test::ppd_sample(&reason);
        if (files.empty()) {
            if (ovk_test::UnderCI())
                FAIL() << reason;
            GTEST_SKIP() << reason;
        }
    }
    std::vector<std::string> files;
};

}  // namespace

TEST_F(PpdReal, EveryFileOpensAndHoldsTogether)
{
    ASSERT_GE(files.size(), 300u);
    int failures = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        PpdFilePtr ppd(ppdOpenFile(path.c_str()));
        if (!ppd) {
            int line;
            PpdStatus st = ppdLastError(&line);
            ADD_FAILURE() << ppdErrorString(st) << " at line " << line;
            // The eleventh file that won't open ends the test, which keeps the output short when
            // opening is broken altogether.
            if (++failures > 10)
                return;
            continue;
        }
        PpdFile* f = ppd.get();
        // Fresh for each file but shared by its groups, so an option keyword may appear in one
        // group only. Keywords are compared without case, group and size names exactly.
        std::set<std::string> keywords, groups, sizes;
        for (int g = 0; g < f->num_groups; g++) {
            EXPECT_TRUE(groups.insert(f->groups[g].name).second) << "group " << f->groups[g].name;
            for (int o = 0; o < f->groups[g].num_options; o++) {
                // Each choice must point back to this very array element, not to a copy of the
                // option.
                PpdOption* opt = f->groups[g].options + o;
                EXPECT_TRUE(keywords.insert(lower(opt->keyword)).second) << "option " << opt->keyword;
                for (int c = 0; c < opt->num_choices; c++)
                    ASSERT_EQ(opt->choices[c].parent, opt);
            }
        }
        for (int i = 0; i < f->num_sizes; i++)
            EXPECT_TRUE(sizes.insert(f->sizes[i].name).second) << "size " << f->sizes[i].name;
        if (PpdOption* size = ppdFindOption(f, "PageSize")) {
            for (int c = 0; c < size->num_choices; c++)
                EXPECT_NE(ppdPageSize(f, size->choices[c].choice), nullptr) << size->choices[c].choice;
        }
        EXPECT_EQ(f->num_fonts > 0, f->font_records != nullptr);

        ppdMarkDefaults(f);
        // One number comes from the engine and the other counts flagged options. They needn't be
        // equal, but must be zero together.
        int conflicts = ppdConflicts(f), flagged = 0;
        for (int g = 0; g < f->num_groups; g++)
            for (int o = 0; o < f->groups[g].num_options; o++)
                flagged += f->groups[g].options[o].conflicted;
        EXPECT_EQ(conflicts > 0, flagged > 0);
        // The output is thrown away; just the return codes matter.
        FILE* null = fopen("/dev/null", "w");
        for (int section = PPD_SECTION_ANY; section <= PPD_SECTION_PROLOG; section++)
            EXPECT_EQ(ppdEmit(f, null, section), 0) << "section " << section;
        EXPECT_EQ(ppdEmitJCL(f, null, 1, "user", "/tmp/title"), 0);
        fclose(null);
    }
}

TEST_F(PpdReal, OptionsChoicesAndDefaultsMatchTheFile)
{
    // Options whose marks the coupling rules change after their own default.
    const std::set<std::string> coupled = {"pageregion", "pagesize", "manualfeed", "inputslot",
                                           "resolution", "jclresolution", "duplex", "jclduplex"};
    int checked = 0;
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        PpdFilePtr ppd(ppdOpenFile(path.c_str()));
        if (!ppd)
            continue;  // reported by the test above
        PpdFile* f = ppd.get();
        Scan s = scan(path);
        ppdMarkDefaults(f);
        // Lookup uses the lower-case keyword, so ppdFindOption has to ignore case.
        for (const auto& [keyword, choices] : s.choices) {
            PpdOption* o = ppdFindOption(f, keyword.c_str());
            ASSERT_NE(o, nullptr) << keyword;
            std::set<std::string> found;
            for (int c = 0; c < o->num_choices; c++)
                if (!(keyword == "pagesize" && strcmp(o->choices[c].choice, "Custom") == 0))
                    found.insert(o->choices[c].choice);
            EXPECT_EQ(found, choices) << keyword;
            auto d = s.defaults.find(keyword);
            EXPECT_EQ(o->default_choice, d == s.defaults.end() ? std::string() : d->second) << keyword;
            // A default that names no existing choice gives null here, and its mark is then not
            // checked.
            PpdChoice* def = ppdFindChoice(o, o->default_choice);
            if (def && !coupled.count(keyword)) {
                EXPECT_EQ(def->marked, 1) << keyword << " " << o->default_choice;
            }
            checked++;
        }
        // With a null name, ppdPageSize must return the size whose choice is marked.
        PpdChoice* size = ppdFindMarkedChoice(f, "PageSize");
        if (size) {
            ASSERT_NE(ppdPageSize(f, nullptr), nullptr);
            EXPECT_EQ(lower(ppdPageSize(f, nullptr)->name), lower(size->choice));
        }
    }
    // Unopened files are skipped above, so this minimum keeps the test from passing on almost
    // nothing.
    EXPECT_GT(checked, 4000);
}
