// Tests of the PPD reader: statements, quoting and line ends, limits, the
// keyword rules, grouping and sorting, the package's keywords, and the
// failures that make an open return null.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "ppd.h"
#include "ppd/ppd-test.h"
#include "sandbox.h"

using namespace ovk;
using ovk_test::ppd_body;
using ovk_test::ppd_fixture;
using ovk_test::ppd_from_text;

namespace {

// A complete block shared by several tests. GroupsAreFoundByName counts its two choices, A4 and
// Letter, so adding one here changes the number expected there.
const char* const kPageSizeBlock =
    "*OpenUI *PageSize/Media Size: PickOne\n"
    "*OrderDependency: 10 AnySetup *PageSize\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n"
    "*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
    "*CloseUI: *PageSize\n";

// Opens a text that has to fail and answers with the status of that failure. The text is taken as
// it is, while ppd_body puts the version line in front, so callers write their own first line.
PpdStatus open_status(const std::string& text)
{
    PpdFilePtr ppd = ppd_from_text(text);
    EXPECT_EQ(ppd, nullptr);
    return ppdLastError(nullptr);
}

}  // namespace

TEST(PpdRead, GdiFixtureFields)
{
    PpdFilePtr ppd(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));
    ASSERT_NE(ppd, nullptr) << ppdErrorString(ppdLastError(nullptr));
    EXPECT_EQ(ppd->language_level, 2);
    EXPECT_EQ(ppd->color_device, 1);
    EXPECT_EQ(ppd->variable_paper_size, 1);
    EXPECT_EQ(ppd->accurate_screens, 1);
    EXPECT_EQ(ppd->contone_only, 0);
    EXPECT_EQ(ppd->landscape_orientation, -90);
    EXPECT_EQ(ppd->model_number, 3);
    EXPECT_EQ(ppd->manual_copies, 1);
    EXPECT_EQ(ppd->throughput, 12);
    EXPECT_FLOAT_EQ(ppd->file_version, 1.25f);
    EXPECT_EQ(ppd->color_space, PPD_COLOR_CMYK);
    EXPECT_EQ(ppd->flip_duplex, 1);
    EXPECT_STREQ(ppd->model_name, "Orvex GDI 600");  // the last of two wins
    EXPECT_STREQ(ppd->nick_name, "Orvex GDI 600, 1.0");
    EXPECT_STREQ(ppd->short_nick_name, "Orvex GDI 600");
    EXPECT_STREQ(ppd->product, "(Orvex GDI 600)");
    EXPECT_STREQ(ppd->manufacturer, "Orvex");
    EXPECT_STREQ(ppd->language_encoding, "ISOLatin1");
    EXPECT_STREQ(ppd->language_version, "English");
    EXPECT_STREQ(ppd->tt_rasterizer, "Type42");
    EXPECT_STREQ(ppd->orvex_identify, "gdi600");
    EXPECT_STREQ(ppd->orvex_language, "GDI");
    EXPECT_EQ(ppd->orvex_priority, 7);
    EXPECT_STREQ(ppd->orvex_url, "http://printers.example/gdi600");
    EXPECT_STREQ(ppd->jcl_begin, "\033%-12345X@PJL JOB\n@PJL SET RESOLUTION=600\n");
    EXPECT_STREQ(ppd->jcl_to_ps, "@PJL ENTER LANGUAGE = POSTSCRIPT \n");
    EXPECT_STREQ(ppd->jcl_end, "\033%-12345X@PJL EOJ \n\033%-12345X");
    // Two patches end up in one string with nothing put between them.
    EXPECT_STREQ(ppd->job_patches, "% first patch% second patch");

    // Counts are checked with ASSERT ahead of the subscripts, since a missing entry would
    // otherwise be read past the array's end.
    ASSERT_EQ(ppd->num_filters, 2);
    EXPECT_STREQ(ppd->filters[0], "application/vnd.cups-raster 0 gdiraster");
    EXPECT_STREQ(ppd->filters[1], "application/vnd.cups-postscript 0 pstoraster");

    ASSERT_EQ(ppd->num_profiles, 1);
    const PpdProfile& prof = ppd->profiles[0];
    EXPECT_STREQ(prof.resolution_name, "600dpi");
    EXPECT_STREQ(prof.media_type, "Plain");
    EXPECT_FLOAT_EQ(prof.density, 1.0f);
    EXPECT_FLOAT_EQ(prof.gamma, 1.8f);
    EXPECT_FLOAT_EQ(prof.matrix[0][1], 0.1f);
    EXPECT_FLOAT_EQ(prof.matrix[2][2], 1.0f);

    ASSERT_EQ(ppd->num_emulators, 2);
    EXPECT_STREQ(ppd->emulators[0].name, "pcl");
    EXPECT_STREQ(ppd->emulators[0].start, "\033E");
    EXPECT_STREQ(ppd->emulators[0].stop, "\033%-12345X");
    EXPECT_STREQ(ppd->emulators[1].name, "hpgl");
    // An emulator without a start sequence has null here, not an empty string.
    EXPECT_EQ(ppd->emulators[1].start, nullptr);

    EXPECT_FLOAT_EQ(ppd->custom_min[0], 72);
    EXPECT_FLOAT_EQ(ppd->custom_max[0], 612);
    EXPECT_FLOAT_EQ(ppd->custom_min[1], 144);
    EXPECT_FLOAT_EQ(ppd->custom_max[1], 1008);
    const float margins[4] = {18, 36, 18, 36};
    for (int i = 0; i < 4; i++)
        EXPECT_FLOAT_EQ(ppd->custom_margins[i], margins[i]);

    ASSERT_EQ(ppd->num_queries, 1);
    EXPECT_STREQ(ppd->queries[0].keyword, "Resolution");
    // A quoted value keeps its line feeds, including the one right after the opening quote.
    EXPECT_STREQ(ppd->queries[0].code,
                 "\n  save currentpagedevice /HWResolution get\n  0 get ( ) cvs print (dpi) = flush restore\n");
}

TEST(PpdRead, DefaultsOfAnEmptyFile)
{
    // ppd_body("") is a file of nothing but the version line. Language level, orientation and
    // color space have defaults other than zero, so a record that is merely zero-filled fails
    // here.
    PpdFilePtr ppd = ppd_body("");
    ASSERT_NE(ppd, nullptr);
    EXPECT_EQ(ppd->language_level, 1);
    EXPECT_EQ(ppd->landscape_orientation, 90);
    EXPECT_EQ(ppd->color_space, PPD_COLOR_GRAY);
    EXPECT_FLOAT_EQ(ppd->file_version, 0);
    EXPECT_EQ(ppd->num_groups, 0);
    EXPECT_EQ(ppd->jcl_begin, nullptr);
    EXPECT_EQ(ppd->font_records, nullptr);
}

TEST(PpdRead, ColorSpaceAndFlags)
{
    // The spaces are written as numbers, so renumbering the PPD_COLOR values fails here too. Names
    // match by exact case: "cmyk" is unknown and ends at 1, the same as Gray.
    struct Case {
        const char* value;
        int space;
    } cases[] = {{"CMY", -3}, {"CMYK", -4}, {"RGB", 3}, {"RGBK", 4}, {"N", 5}, {"Gray", 1}, {"cmyk", 1}};
    for (const Case& c : cases) {
        PpdFilePtr ppd = ppd_body(std::string("*DefaultColorSpace: ") + c.value + "\n");
        ASSERT_NE(ppd, nullptr);
        EXPECT_EQ(ppd->color_space, c.space) << c.value;
    }
    PpdFilePtr ppd = ppd_body("*ColorDevice: true\n*LandscapeOrientation: Plus90\n*cupsFlipDuplex: False\n");
    ASSERT_NE(ppd, nullptr);
    EXPECT_EQ(ppd->color_device, 0);  // only "True" exactly
    // Plus90 gives the same 90 as a file without the statement; the fixture's -90 is the case that
    // differs.
    EXPECT_EQ(ppd->landscape_orientation, 90);
    EXPECT_EQ(ppd->flip_duplex, 0);
}

TEST(PpdRead, FirstStatementMustBeVersion4)
{
    // Three ways to miss the rule: another major version, no statement at all, and a version line
    // that comes second.
    EXPECT_EQ(open_status("*PPD-Adobe: \"3.0\"\n"), PPD_STATUS_NOT_PPD);
    EXPECT_EQ(open_status(""), PPD_STATUS_NOT_PPD);
    EXPECT_EQ(open_status("*NickName: \"x\"\n*PPD-Adobe: \"4.3\"\n"), PPD_STATUS_NOT_PPD);
    EXPECT_EQ(open_status("\x7f" "ELF\x02\x01\x01\n\x00\x00\x00\xff\xfe binary junk"), PPD_STATUS_NOT_PPD);
    // Comments and blank lines are not statements, so the version line still counts as the first
    // one.
    PpdFilePtr ppd = ppd_from_text("*% comment\n*% another\n\n*PPD-Adobe: \"4.3\"\n*NickName: \"ok\"\n");
    ASSERT_NE(ppd, nullptr);
    EXPECT_STREQ(ppd->nick_name, "ok");
}

TEST(PpdRead, MissingInputs)
{
    EXPECT_EQ(ppdOpen(nullptr), nullptr);
    EXPECT_EQ(ppdLastError(nullptr), PPD_STATUS_NO_INPUT);
    EXPECT_EQ(ppdOpenFd(-1), nullptr);
    EXPECT_EQ(ppdOpenFile(nullptr), nullptr);
    EXPECT_EQ(ppdOpenFile("/nonexistent/printer.ppd"), nullptr);
    EXPECT_EQ(ppdLastError(nullptr), PPD_STATUS_NO_INPUT);
    // Neither a device without end nor a FIFO without a writer is read or
    // waited on.
    EXPECT_EQ(ppdOpenFile("/dev/zero"), nullptr);
    EXPECT_EQ(ppdLastError(nullptr), PPD_STATUS_NO_INPUT);
    ovk_test::TempDir dir;
    // Opening a FIFO for reading normally blocks until a writer comes, so a reader that waits
    // shows up as a hanging test, not as a failed check.
    ASSERT_EQ(mkfifo((dir / "fifo.ppd").c_str(), 0600), 0);
    EXPECT_EQ(ppdOpenFile((dir / "fifo.ppd").c_str()), nullptr);
    // Opening a directory read-only succeeds and the error comes with the first read. That is why
    // the status is READ_ERROR here and NO_INPUT for the paths above.
    int fd = open("/", O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(ppdOpenFd(fd), nullptr);  // reading a directory fails
    EXPECT_EQ(ppdLastError(nullptr), PPD_STATUS_READ_ERROR);
    close(fd);
    // Closing null has to do nothing; there is no result to check, so coming back from the call is
    // the test.
    ppdClose(nullptr);
}

TEST(PpdRead, OpenFdLeavesTheDescriptorOpen)
{
    int fd = open(ppd_fixture("gdi-printer.ppd").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    PpdFilePtr ppd(ppdOpenFd(fd));
    ASSERT_NE(ppd, nullptr);
    // F_GETFD answers -1 for a closed descriptor, so this shows that ppdOpenFd left closing to its
    // caller.
    EXPECT_NE(fcntl(fd, F_GETFD), -1);
    close(fd);

    // A pipe delivers the file in several reads.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    std::string text = std::string("*PPD-Adobe: \"4.3\"\n") + kPageSizeBlock;
    // Nobody reads yet, so the text has to fit into the pipe's buffer; a much longer one would
    // block here.
    ASSERT_EQ(write(p[1], text.data(), text.size()), ssize_t(text.size()));
    // Without this close the reader would wait for more input after the last byte and ppdOpenFd
    // would not return.
    close(p[1]);
    PpdFilePtr piped(ppdOpenFd(p[0]));
    // The descriptor goes before the record is used: everything needed was read during the open.
    close(p[0]);
    ASSERT_NE(piped, nullptr);
    EXPECT_NE(ppdFindOption(piped.get(), "PageSize"), nullptr);
}

TEST(PpdRead, StatementsWithoutValue)
{
    // A keyword alone, or a keyword and an option, with no colon: fail.
    EXPECT_EQ(open_status("*PPD-Adobe: \"4.3\"\n*Foo\n"), PPD_STATUS_MISSING_VALUE);
    EXPECT_EQ(open_status("*PPD-Adobe: \"4.3\"\n*Foo Bar\n"), PPD_STATUS_MISSING_VALUE);
    // Close statements and Default statements need none.
    PpdFilePtr ppd = ppd_body("*DefaultFoo\n*CloseUI\n*CloseGroup\n*CloseSubGroup\n*JCLCloseUI\n*End\n");
    // Reading on to the end is all that counts; none of these lines has an open block or group to
    // close.
    EXPECT_NE(ppd, nullptr);
    int line = 0;
    EXPECT_EQ(ppd_body("*NickName: \"x\"\n*Broken\n"), nullptr);
    ppdLastError(&line);
    EXPECT_EQ(line, 3);
}

TEST(PpdRead, LengthLimitsOfKeywordsOptionsAndLabels)
{
    // 40 characters are the longest keyword accepted. Keywords and option names of 41 make the
    // open fail, whereas labels and defaults that are too long are cut.
    std::string k40(40, 'K'), k41(41, 'K'), o41(41, 'o');
    EXPECT_NE(ppd_body("*" + k40 + ": \"v\"\n"), nullptr);
    EXPECT_EQ(ppd_body("*" + k41 + ": \"v\"\n"), nullptr);
    EXPECT_EQ(ppd_body("*Foo " + o41 + ": \"v\"\n"), nullptr);

    // A label longer than 80 characters is read and stored cut.
    std::string label(100, 'L');
    PpdFilePtr ppd = ppd_body("*OpenGroup: Long/" + label + "\n*OpenUI *Opt/" + label +
                              ": PickOne\n*DefaultOpt: A\n*Opt A/" + label + ": \"code\"\n*CloseUI: *Opt\n");
    ASSERT_NE(ppd, nullptr);
    PpdOption* o = ppdFindOption(ppd.get(), "Opt");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(std::string(o->text), label.substr(0, 80));
    ASSERT_EQ(o->num_choices, 1);
    EXPECT_EQ(std::string(o->choices[0].text), label.substr(0, 80));
    // The code comes after the long label, so finding it whole shows that the cut shortens what is
    // stored and not what is read.
    EXPECT_STREQ(o->choices[0].code, "code");
    EXPECT_EQ(std::string(ppd->groups[0].text), label.substr(0, 80));

    // A cut never splits a UTF-8 character; a long default is cut to 40.
    std::string utf8 = std::string(79, 'x') + "\xc3\xa9tail";
    std::string d50(50, 'd');
    ppd = ppd_body("*OpenUI *Opt/" + utf8 + ": PickOne\n*DefaultOpt: " + d50 + "\n*CloseUI: *Opt\n");
    ASSERT_NE(ppd, nullptr);
    o = ppdFindOption(ppd.get(), "Opt");
    EXPECT_EQ(std::string(o->text), std::string(79, 'x'));
    EXPECT_EQ(std::string(o->default_choice), d50.substr(0, 40));
}

TEST(PpdRead, LineEndsAndMultiLineValues)
{
    // The values run over line ends on purpose. After the closing quote the rest of the line is
    // dropped, and the stray quote in it must open nothing, or the Product statement would be
    // swallowed.
    std::string body = std::string(kPageSizeBlock) +
                       "*JCLBegin: \"<1B>%-12345X@PJL JOB\n@PJL SET X=1\n\"\n"
                       "*NickName: \"Two\nlines\" trailing junk \"ignored\n"
                       "*Product: \"(P)\"\n";
    std::string lf = "*PPD-Adobe: \"4.3\"\n" + body;
    // The same text with its line ends as CR alone and as CR LF. The ends inside quoted values
    // change too, not just those between statements.
    std::string cr = lf, crlf;
    for (char& c : cr)
        if (c == '\n')
            c = '\r';
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    PpdFilePtr a = ppd_from_text(lf), b = ppd_from_text(cr), c = ppd_from_text(crlf);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // Line ends inside a value are stored as a line feed whatever the file uses; a CR left in a
    // value would make the dumps below differ.
    EXPECT_STREQ(a->nick_name, "Two\nlines");
    EXPECT_STREQ(a->product, "(P)");
    EXPECT_EQ(ovk_test::ppd_dump(a.get()), ovk_test::ppd_dump(b.get()));
    EXPECT_EQ(ovk_test::ppd_dump(a.get()), ovk_test::ppd_dump(c.get()));
}

TEST(PpdRead, QuotesInCommentsOpenNothing)
{
    PpdFilePtr ppd = ppd_body("*% *PaperDimension Odd/Odd: \"842 3400\n"
                              "*PaperDimension A4/A4: \"595 842\"\n");
    ASSERT_NE(ppd, nullptr);
    // If the comment's lone quote opened a value, that value would run into the next line and A4
    // would have no size.
    PpdSize* a4 = ppdPageSize(ppd.get(), "A4");
    ASSERT_NE(a4, nullptr);
    EXPECT_FLOAT_EQ(a4->width, 595);
    EXPECT_FLOAT_EQ(a4->length, 842);
}

TEST(PpdRead, OverlongStatementIsCutAndReadingGoesOn)
{
    // Longer than PPD_STATEMENT_MAX, so the statement cannot be kept whole.
    std::string huge(200000, 'x');
    PpdFilePtr ppd = ppd_body("*JobPatchFile 1: \"" + huge + "\nmore\" rest of line\n*NickName: \"after\"\n");
    ASSERT_NE(ppd, nullptr);
    ASSERT_NE(ppd->job_patches, nullptr);
    // The limit counts from the star: 18 characters of keyword, option, colon, blanks and quote
    // leave PPD_STATEMENT_MAX - 18 for the value. The reader must still look for the closing quote
    // past the cut, or the leftover text would be taken for statements.
    EXPECT_EQ(strlen(ppd->job_patches), size_t(PPD_STATEMENT_MAX) - strlen("*JobPatchFile 1: \""));
    EXPECT_STREQ(ppd->nick_name, "after");

    // The same without quotes.
    ppd = ppd_body("*ShortNickName: " + huge + "\n*NickName: \"after\"\n");
    ASSERT_NE(ppd, nullptr);
    // Here 16 characters come before the value. With no quote to look for, the statement ends with
    // its line.
    EXPECT_EQ(strlen(ppd->short_nick_name), size_t(PPD_STATEMENT_MAX) - strlen("*ShortNickName: "));
    EXPECT_STREQ(ppd->nick_name, "after");

    // A quote left open takes the next lines in, up to the next quote.
    ppd = ppd_body("*NickName: \"never closed\n*Product: \"(x)\"\n*ShortNickName: \"open");
    ASSERT_NE(ppd, nullptr);
    // The value ends at the quote that was meant to open "(x)", and the rest of that line is
    // dropped. So Product is never seen as a statement and stays null. The last value has no
    // closing quote at all and ends with the input.
    EXPECT_STREQ(ppd->nick_name, "never closed\n*Product: ");
    EXPECT_EQ(ppd->product, nullptr);
    EXPECT_STREQ(ppd->short_nick_name, "open");
}

TEST(PpdRead, HexStrings)
{
    // Traced for "A<41 42>>>B": A is copied, 41 gives A, the blank ends the run, "42" and the
    // three ">" are skipped, and B is copied, which makes "AAB". In "<4142434>" three pairs give
    // ABC and the single 4 gives the byte 4.
    struct Case {
        const char* value;
        const char* decoded;
    } cases[] = {
        {"<1B>E", "\033E"},
        {"<1B 45>E", "\033E"},       // the run ends at the blank; the rest up to ">" goes
        {"A<41 42>>>B", "AAB"},      // and so do the ">" after it
        {"<4142434>", "ABC\x04"},    // an odd digit gives its own value
        {"x<1b", "x\033"},           // cut off at the end of the value
        {"x<", "x<"},                // no digit: kept
        {"<zz>", "<zz>"},
    };
    // JCLBegin is decoded as a whole, which makes it a handy carrier for the cases.
    for (const Case& c : cases) {
        PpdFilePtr ppd = ppd_body(std::string("*JCLBegin: \"") + c.value + "\"\n");
        ASSERT_NE(ppd, nullptr) << c.value;
        EXPECT_STREQ(ppd->jcl_begin, c.decoded) << c.value;
    }
    // Labels are decoded too, codes only in JCL options.
    PpdFilePtr ppd = ppd_body("*OpenUI *Opt/<4F>pt: PickOne\n*Opt A/<41>: \"<41>\"\n*CloseUI: *Opt\n"
                              "*JCLOpenUI *JCLOpt: PickOne\n*JCLOpt A: \"<41>\"\n*JCLCloseUI: *JCLOpt\n");
    ASSERT_NE(ppd, nullptr);
    PpdOption* o = ppdFindOption(ppd.get(), "Opt");
    EXPECT_STREQ(o->text, "Opt");
    EXPECT_STREQ(o->choices[0].text, "A");
    // Angle brackets in PostScript code are hex strings of the language itself, so decoding them
    // here would change the program. JCL code goes to the printer's job language and has to be
    // decoded.
    EXPECT_STREQ(o->choices[0].code, "<41>");
    EXPECT_STREQ(ppdFindOption(ppd.get(), "JCLOpt")->choices[0].code, "A");
}

TEST(PpdRead, Fonts)
{
    PpdFilePtr ppd(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));
    ASSERT_NE(ppd, nullptr);
    // fonts and font_records are parallel arrays: index i names the same font in both, so a font
    // that is dropped must be missing from both.
    ASSERT_EQ(ppd->num_fonts, 4);  // "Broken" has too few words
    EXPECT_STREQ(ppd->fonts[0], "Courier");
    EXPECT_STREQ(ppd->font_records[0].encoding, "Standard");
    EXPECT_STREQ(ppd->font_records[0].version, "(002.004S)");
    EXPECT_STREQ(ppd->font_records[0].charset, "Standard");
    EXPECT_EQ(ppd->font_records[0].on_disk, 0);
    EXPECT_STREQ(ppd->fonts[2], "Symbol");
    EXPECT_STREQ(ppd->font_records[2].charset, "Special");
    // A version with blanks keeps its font, and the records stay in step.
    EXPECT_STREQ(ppd->fonts[3], "Orvex-Sans");
    EXPECT_STREQ(ppd->font_records[3].version, "(Version 2.0)");
    EXPECT_EQ(ppd->font_records[3].on_disk, 1);

    ppd = ppd_body("*Font A: Standard \"(1)\" Standard ROM %comment\n*Font B: Standard\n"
                   "*Font C: Standard\t\"(2)\"\tStandard\tDisk\n*Font D: Standard (3) Standard Flash\n");
    ASSERT_NE(ppd, nullptr);
    // A and C remain. B has too few words and D has a version without quotes; tabs separate words
    // as well as blanks do, and text after the fourth word is ignored.
    ASSERT_EQ(ppd->num_fonts, 2);
    EXPECT_STREQ(ppd->fonts[0], "A");
    EXPECT_STREQ(ppd->fonts[1], "C");
    // Dropped fonts leave no gap, so C has index 1 although it was the third statement.
    EXPECT_STREQ(ppd->font_records[1].version, "(2)");
    EXPECT_EQ(ppd->font_records[1].on_disk, 1);
}

TEST(PpdRead, GroupsOfOptionsOutsideAnyGroup)
{
    PpdFilePtr ppd = ppd_body("*OpenUI *Duplex: PickOne\n*Duplex None: \"\"\n*CloseUI: *Duplex\n"
                              "*OpenUI *MyOption: Boolean\n*MyOption True: \"\"\n*MyOption False: \"\"\n"
                              "*CloseUI: *MyOption\n");
    ASSERT_NE(ppd, nullptr);
    // The keyword decides where an ungrouped option goes: Duplex is put into General, while
    // MyOption ends up in Extra. Both groups are made by the reader, as the file opens none.
    PpdGroup* general = ppdFindGroup(ppd.get(), "General");
    PpdGroup* extra = ppdFindGroup(ppd.get(), "Extra");
    ASSERT_NE(general, nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_STREQ(general->name, "General");
    ASSERT_EQ(general->num_options, 1);
    EXPECT_STREQ(general->options[0].keyword, "Duplex");
    ASSERT_EQ(extra->num_options, 1);
    PpdOption& mine = extra->options[0];
    EXPECT_STREQ(mine.keyword, "MyOption");
    EXPECT_STREQ(mine.text, "MyOption");
    EXPECT_EQ(mine.ui, PPD_UI_BOOL);
    // Choices without a label read Yes and No.
    EXPECT_STREQ(ppdFindChoice(&mine, "True")->text, "Yes");
    EXPECT_STREQ(ppdFindChoice(&mine, "False")->text, "No");
    // parent must be the address at which the option finally lies. Code that moves or sorts
    // options after setting it has to renew it.
    EXPECT_EQ(ppdFindChoice(&mine, "True")->parent, &mine);
}

TEST(PpdRead, DefaultLabelsOfWellKnownOptions)
{
    struct Case {
        const char* keyword;
        const char* label;
    } cases[] = {{"PageSize", "Media Size"}, {"MediaType", "Media Type"}, {"InputSlot", "Media Source"},
                 {"ColorModel", "Output Mode"}, {"Resolution", "Resolution"}, {"Other", "Other"}};
    for (const Case& c : cases) {
        // The block has no choices and is never closed, yet its option is made. Without a label
        // the text comes from a built-in name, or from the keyword itself, as for Other.
        PpdFilePtr ppd = ppd_body(std::string("*OpenUI *") + c.keyword + ": PickOne\n");
        ASSERT_NE(ppd, nullptr);
        EXPECT_STREQ(ppdFindOption(ppd.get(), c.keyword)->text, c.label);
    }
}

TEST(PpdRead, GroupsAreFoundByName)
{
    // A custom size made before the file's own General group, and a
    // translated General label: one group, one PageSize option.
    PpdFilePtr ppd = ppd_body(std::string("*VariablePaperSize: True\n*OpenGroup: General/Allgemein\n") +
                              kPageSizeBlock + "*CloseGroup: General\n*OpenGroup: General/Allgemein\n"
                              "*OpenUI *Duplex: PickOne\n*Duplex None: \"\"\n*CloseUI: *Duplex\n*CloseGroup: General\n");
    ASSERT_NE(ppd, nullptr);
    ASSERT_EQ(ppd->num_groups, 1);
    // Read by index, because ppdFindGroup goes by the label and that is now "Allgemein". The name
    // stays as the file gave it before the slash.
    EXPECT_STREQ(ppd->groups[0].name, "General");
    EXPECT_STREQ(ppd->groups[0].text, "Allgemein");
    ASSERT_EQ(ppd->groups[0].num_options, 2);
    PpdOption* size = ppdFindOption(ppd.get(), "PageSize");
    // A4 and Letter from the block, plus the Custom choice that VariablePaperSize made before the
    // block was opened.
    ASSERT_EQ(size->num_choices, 3);
    EXPECT_NE(ppdFindChoice(size, "Custom"), nullptr);
    EXPECT_NE(ppdFindChoice(size, "A4"), nullptr);
    // Custom came first, but it must not take the place of the file's default.
    EXPECT_STREQ(size->default_choice, "A4");
}

TEST(PpdRead, FoomaticStyleOptionBlocks)
{
    PpdFilePtr ppd(ppdOpenFile(ppd_fixture("foomatic-style.ppd").c_str()));
    ASSERT_NE(ppd, nullptr) << ppdErrorString(ppdLastError(nullptr));
    // RIP settings inside a block are no choices.
    PpdOption* quality = ppdFindOption(ppd.get(), "Quality");
    ASSERT_NE(quality, nullptr);
    // A count of 2 is the real check: one setting taken for a choice would raise it.
    ASSERT_EQ(quality->num_choices, 2);
    EXPECT_STREQ(quality->choices[0].choice, "draft");
    EXPECT_STREQ(quality->choices[1].choice, "high");
    // A default before its OpenUI still counts; an order inside one block
    // that names another option goes to that option.
    EXPECT_STREQ(quality->default_choice, "high");
    // These are the values of an option without an order. If the statement inside the block had
    // gone to the open option, Quality would have the 133 expected of ScreenLock below.
    EXPECT_EQ(quality->section, PPD_SECTION_ANY);
    EXPECT_FLOAT_EQ(quality->order, 0);
    PpdOption* lock = ppdFindOption(ppd.get(), "ScreenLock");
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(lock->section, PPD_SECTION_DOCUMENT);
    EXPECT_FLOAT_EQ(lock->order, 133);
    // An order statement after CloseUI finds its option.
    PpdOption* size = ppdFindOption(ppd.get(), "PageSize");
    // The order has to find an option whose block is already closed, so it is looked up by name
    // and not taken from the block in progress.
    EXPECT_EQ(size->section, PPD_SECTION_PAGE);
    EXPECT_FLOAT_EQ(size->order, 10);
    EXPECT_EQ(size->num_choices, 2);
    // A default written with blanks after it still names its choice.
    EXPECT_STREQ(size->default_choice, "Letter");
}

TEST(PpdRead, NaturalSortOfLabels)
{
    PpdFilePtr ppd = ppd_body("*OpenUI *Tray: PickOne\n*Tray A10: \"\"\n*Tray A2: \"\"\n*Tray A3: \"\"\n"
                              "*Tray t10/Tray 10: \"\"\n*Tray t02/Tray 02: \"\"\n*Tray b/b: \"\"\n*Tray B1/B1: \"\"\n"
                              "*CloseUI: *Tray\n");
    ASSERT_NE(ppd, nullptr);
    PpdOption* o = ppdFindOption(ppd.get(), "Tray");
    // Collecting the labels into one string compares the whole sequence at once and prints it if
    // it differs.
    std::string order;
    for (int i = 0; i < o->num_choices; i++)
        order += std::string(o->choices[i].text) + ",";
    // Digits compare by value, so A2 and A3 come before A10, where a plain string comparison would
    // put A10 first. Case is ignored, which places b before B1. Choices without a label sort by
    // their own name.
    EXPECT_EQ(order, "A2,A3,A10,b,B1,Tray 02,Tray 10,");
}

TEST(PpdRead, Constraints)
{
    PpdFilePtr ppd = ppd_body("*UIConstraints: *Duplex *InputSlot Envelope\n"
                              "*UIConstraints: *InputSlot Envelope *Duplex\n"
                              "*UIConstraints: *PageSize A5 *Duplex DuplexTumble\n"
                              "*NonUIConstraints: *A *B\n"
                              "*UIConstraints: \"\"\n");
    ASSERT_NE(ppd, nullptr);
    // Both keywords feed one array in the order of the file. Even the statement with an empty
    // value takes a place, so five statements make five records.
    ASSERT_EQ(ppd->num_constraints, 5);
    // Prints the index with a failed check, as the four comparisons share their lines among all
    // records. An option without a choice is stored with an empty string, not with null.
    auto check = [&](int i, const char* o1, const char* c1, const char* o2, const char* c2) {
        const PpdConstraint& c = ppd->constraints[i];
        EXPECT_STREQ(c.option1, o1) << i;
        EXPECT_STREQ(c.choice1, c1) << i;
        EXPECT_STREQ(c.option2, o2) << i;
        EXPECT_STREQ(c.choice2, c2) << i;
    };
    check(0, "Duplex", "", "InputSlot", "Envelope");
    check(1, "InputSlot", "Envelope", "Duplex", "");
    check(2, "PageSize", "A5", "Duplex", "DuplexTumble");
    check(3, "A", "", "B", "");
    check(4, "", "", "", "");
    // One option alone is an error, although the empty value above is accepted.
    EXPECT_EQ(open_status("*PPD-Adobe: \"4.3\"\n*UIConstraints: *Duplex\n"), PPD_STATUS_BAD_CONSTRAINT);
}

TEST(PpdRead, GroupNestingAndOrderFailures)
{
    EXPECT_EQ(open_status("*PPD-Adobe: \"4.3\"\n*OpenGroup: A\n*OpenGroup: B\n"), PPD_STATUS_NESTED_GROUP);
    // A JCL option ends the open group.
    PpdFilePtr ppd = ppd_body("*OpenGroup: A\n*JCLOpenUI *JCLX: PickOne\n*JCLX On: \"x\"\n*JCLCloseUI: *JCLX\n"
                              "*OpenGroup: B\n*CloseGroup: B\n");
    // If JCLOpenUI left group A open, the OpenGroup for B would be nested and the open would fail
    // as in the first check.
    ASSERT_NE(ppd, nullptr);
    PpdOption* jcl = ppdFindOption(ppd.get(), "JCLX");
    EXPECT_EQ(jcl->section, PPD_SECTION_JCL);
    EXPECT_STREQ(ppdFindGroup(ppd.get(), "JCL")->name, "JCL");
    // A word where the number belongs, then a statement that names no option: both are fatal to
    // the open, not skipped.
    EXPECT_EQ(open_status("*PPD-Adobe: \"4.3\"\n*OrderDependency: ten AnySetup *X\n"), PPD_STATUS_BAD_ORDER);
    EXPECT_EQ(open_status("*PPD-Adobe: \"4.3\"\n*OrderDependency: 10 AnySetup\n"), PPD_STATUS_BAD_ORDER);
}

TEST(PpdRead, OrderSections)
{
    // Section numbers are written out, so a change to the PPD_SECTION values shows up here. The
    // order keeps its fraction, as 12.5 does in each case.
    struct Case {
        const char* word;
        int section;
    } cases[] = {{"ExitServer", 2}, {"Prolog", 5}, {"DocumentSetup", 1}, {"PageSetup", 4}, {"JCLSetup", 3},
                 {"AnySetup", 0}};
    for (const Case& c : cases) {
        PpdFilePtr ppd = ppd_body(std::string("*OpenUI *X: PickOne\n*OrderDependency: 12.5 ") + c.word +
                                  " *X\n*CloseUI: *X\n");
        ASSERT_NE(ppd, nullptr);
        PpdOption* x = ppdFindOption(ppd.get(), "X");
        EXPECT_EQ(x->section, c.section) << c.word;
        EXPECT_FLOAT_EQ(x->order, 12.5f);
    }
}

TEST(PpdRead, PageSizesAndBands)
{
    PpdFilePtr ppd(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));
    ASSERT_NE(ppd, nullptr);
    // Sizes come in the order of first mention: Custom, then the PageSize choices.
    ASSERT_EQ(ppd->num_sizes, 5);
    EXPECT_STREQ(ppd->sizes[0].name, "Custom");
    EXPECT_STREQ(ppd->sizes[0].keyword, "VariablePaperSize");
    EXPECT_STREQ(ppd->sizes[1].name, "A4");
    EXPECT_STREQ(ppd->sizes[1].keyword, "PageSize");
    EXPECT_STREQ(ppd->sizes[2].text, "US Letter");
    PpdSize* dl = ppdPageSize(ppd.get(), "EnvDL");
    EXPECT_FLOAT_EQ(dl->width, 312);
    EXPECT_FLOAT_EQ(dl->length, 624);
    EXPECT_FLOAT_EQ(dl->left, 9.72f);
    // right and top are positions measured from the lower left corner, not margin widths: 312 -
    // 9.72 = 302.28 across, and 606 lies 18 below the length of 624.
    EXPECT_FLOAT_EQ(dl->right, 302.28f);
    EXPECT_FLOAT_EQ(dl->top, 606);
    EXPECT_EQ(ppdPageSize(ppd.get(), "A4")->gdi_band, 4800);
    EXPECT_EQ(ppdPageSize(ppd.get(), "Letter")->gdi_band, 5100);
    EXPECT_EQ(ppdPageSize(ppd.get(), "Legal")->gdi_band, 0);  // "0": no band width
    EXPECT_EQ(dl->gdi_band, 0);                                 // none given
    EXPECT_EQ(ppdPageSize(ppd.get(), "Tabloid"), nullptr);      // no size: ignored

    // One keyword record per (name, keyword), each with only its own values.
    int a4_records = 0;
    for (int i = 0; i < ppd->num_keyword_sizes; i++) {
        const PpdSize& k = ppd->keyword_sizes[i];
        if (strcmp(k.name, "A4") != 0)
            continue;
        a4_records++;
        // A record holds what its own keyword gave and zero elsewhere: PaperDimension knows the
        // width but no margins, ImageableArea the margins but no width. The merged values are in
        // sizes.
        if (strcmp(k.keyword, "PaperDimension") == 0) {
            EXPECT_FLOAT_EQ(k.width, 595);
            EXPECT_FLOAT_EQ(k.left, 0);
        } else if (strcmp(k.keyword, "ImageableArea") == 0) {
            EXPECT_FLOAT_EQ(k.width, 0);
            EXPECT_FLOAT_EQ(k.right, 577);
        } else {
            EXPECT_STREQ(k.keyword, "PageSize");
        }
    }
    // Without this count the loop would pass even if no A4 record existed.
    EXPECT_EQ(a4_records, 3);

    // A band before its size has no effect; a negative one means none.
    ppd = ppd_body("*OrvexGDIBand A4: \"4800\"\n*PaperDimension A4: \"595 842\"\n*OrvexGDIBand A5: \"1\"\n"
                   "*PaperDimension B5: \"499 709\"\n*OrvexGDIBand B5: \"-5\"\n");
    ASSERT_NE(ppd, nullptr);
    // When the band statement came, A4 had no size to attach it to, and the size made afterwards
    // starts at 0. A5 never gets a size at all.
    EXPECT_EQ(ppdPageSize(ppd.get(), "A4")->gdi_band, 0);
    EXPECT_EQ(ppdPageSize(ppd.get(), "B5")->gdi_band, 0);
}

TEST(PpdRead, CustomPageSizeStatements)
{
    PpdFilePtr ppd(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));
    ASSERT_NE(ppd, nullptr);
    // The fixture has more than one custom size statement, and either VariablePaperSize or
    // CustomPageSize can make the size. A later one has to find the entry that is there and not
    // add a second.
    int customs = 0;
    for (int i = 0; i < ppd->num_sizes; i++)
        customs += strcmp(ppd->sizes[i].name, "Custom") == 0;
    EXPECT_EQ(customs, 1);
    PpdOption* size = ppdFindOption(ppd.get(), "PageSize");
    int custom_choices = 0;
    for (int i = 0; i < size->num_choices; i++)
        custom_choices += strcmp(size->choices[i].choice, "Custom") == 0;
    EXPECT_EQ(custom_choices, 1);
    PpdChoice* custom = ppdFindChoice(size, "Custom");
    EXPECT_STREQ(custom->text, "Custom Size");
    // The code comes from the CustomPageSize statement, though the entry in sizes carries
    // VariablePaperSize as its keyword.
    EXPECT_STREQ(custom->code, "pop pop pop <</PageSize [5 -2 roll]>> setpagedevice");

    // CustomPageSize alone makes the custom size and its choice.
    ppd = ppd_body("*CustomPageSize True: \"code\"\n");
    ASSERT_NE(ppd, nullptr);
    EXPECT_EQ(ppd->variable_paper_size, 1);
    EXPECT_STREQ(ppdFindChoice(ppdFindOption(ppd.get(), "PageSize"), "Custom")->code, "code");
    // The size is named after the statement that made it, so the keyword differs from the
    // fixture's.
    EXPECT_STREQ(ppdPageSize(ppd.get(), "Custom")->keyword, "CustomPageSize");
}

TEST(PpdRead, NumbersIgnoreTheLocale)
{
    // German number format has a decimal comma. A conversion that follows the locale would stop at
    // the point and read 1.25 as 1. The object stays in scope so that the lookups below run under
    // it too.
    ovk_test::CommaLocale locale;
    if (!locale.active()) {
        // A missing locale fails the CI run, where a skip could go unnoticed; on other machines it
        // only skips.
        if (ovk_test::UnderCI())
            FAIL() << "localedef could not build de_DE.UTF-8 (package locales)";
        GTEST_SKIP() << "localedef could not build de_DE.UTF-8 (package locales)";
    }
    PpdFilePtr ppd(ppdOpenFile(ppd_fixture("gdi-printer.ppd").c_str()));
    ASSERT_NE(ppd, nullptr);
    EXPECT_FLOAT_EQ(ppd->file_version, 1.25f);
    EXPECT_FLOAT_EQ(ppdPageSize(ppd.get(), "EnvDL")->left, 9.72f);
    EXPECT_FLOAT_EQ(ppd->profiles[0].gamma, 1.8f);
    EXPECT_FLOAT_EQ(ppdFindOption(ppd.get(), "PageSize")->order, 10);
    // The size is parsed at the call and not from the file: 8.5 x 72 = 612, while stopping at the
    // point would give 8.
    PpdSize* custom = ppdPageSize(ppd.get(), "Custom.8.5x11in");
    ASSERT_NE(custom, nullptr);
    EXPECT_FLOAT_EQ(custom->width, 612);
}

TEST(PpdRead, ChoicesBelongToTheirOwnOption)
{
    // Inside a block only statements of the option's own keyword are
    // choices; others with an option and a value are not.
    PpdFilePtr ppd = ppd_body("*OpenUI *Opt: PickOne\n*Opt A: \"a\"\n*OtherKey B: \"b\"\n*Opt C: \"c\"\n"
                              "*CloseUI: *Opt\n*Opt D: \"outside\"\n");
    ASSERT_NE(ppd, nullptr);
    PpdOption* o = ppdFindOption(ppd.get(), "Opt");
    // A and C remain: B has another keyword, and D comes after the block is closed.
    ASSERT_EQ(o->num_choices, 2);
    EXPECT_STREQ(o->choices[0].choice, "A");
    EXPECT_STREQ(o->choices[1].choice, "C");
    // The same keyword opened twice makes one option.
    ppd = ppd_body("*OpenUI *Opt: PickOne\n*Opt A: \"a\"\n*CloseUI: *Opt\n*OpenGroup: G\n*OpenUI *Opt: PickOne\n"
                   "*Opt B: \"b\"\n*CloseUI: *Opt\n*CloseGroup: G\n");
    ASSERT_NE(ppd, nullptr);
    // The second block adds to the option of the first, although it stands in group G, so A and B
    // are both there.
    EXPECT_EQ(ppdFindOption(ppd.get(), "Opt")->num_choices, 2);
}

TEST(PpdRead, LabelsLoseC1Controls)
{
    // The literal is split because a hex escape takes in every hex digit that follows, and B, C
    // and D are such digits.
    PpdFilePtr ppd = ppd_body("*OpenUI *Opt/A\x92" "B\x9d" "C\x85" "D\xe9: PickOne\n*CloseUI: *Opt\n");
    ASSERT_NE(ppd, nullptr);
    // 92, 9d and 85 become a quote, a double quote and a blank. e9 lies above the C1 range of 80
    // to 9f and is kept as it is.
    EXPECT_STREQ(ppdFindOption(ppd.get(), "Opt")->text, "A'B\"C D\xe9");
}

TEST(PpdRead, BinaryJunkAfterTheHeader)
{
    // Deterministic junk with the bytes that matter to the reader mixed in.
    const char specials[] = "*:\"/<>\r\n \t0A%?";
    // A fixed seed gives the same 200 texts on every run, so a failure can be repeated.
    unsigned seed = 12345;
    for (int round = 0; round < 200; round++) {
        std::string text = "*PPD-Adobe: \"4.3\"\n";
        // The product is taken modulo 3000 before 1 is added, so lengths run from 1 up to 3000 at
        // most: round 81 gives 2998, round 82 wraps to 35.
        int length = 1 + round * 37 % 3000;
        for (int i = 0; i < length; i++) {
            // Unsigned arithmetic wraps by definition, which the generator relies on. The upper
            // half is used because the low bits of such a generator repeat quickly.
            seed = seed * 1103515245 + 12345;
            unsigned r = seed >> 16;
            // About a third of the bytes come from specials; the - 1 leaves out the literal's
            // closing NUL. The other bytes can take any value, NUL included.
            text += r % 3 ? char(r % 256) : specials[r % (sizeof specials - 1)];
        }
        // Whether a text opens is left undecided, so there is no check on it: the test is that
        // nothing crashes or hangs.
        PpdFilePtr ppd = ppd_from_text(text);
        if (ppd) {
            // Marking and the conflict check walk the groups, options, choices and constraints
            // just built, so a wrong count or pointer from the reader is likely to be hit here.
            ppdMarkDefaults(ppd.get());
            ppdConflicts(ppd.get());
        }
    }
}
