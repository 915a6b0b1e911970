// Printer discovery on fixtures laid in a private mount namespace (a tmpfs
// over /proc/bus and /proc/sys/dev holding the kernel files the search reads,
// and a private /dev), never on the machine's own ports; and the scrambled
// form of passwords.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ovk.h"
#include "sandbox.h"

using namespace ovk;
using ovk_test::write_file;

namespace {

// Lays the fixture files (path -> content; a path ending in '/' is a folder)
// over private mounts of /proc/bus, /proc/sys/dev and /dev.  False when the
// mounts cannot be made.
bool lay_fixtures(const std::vector<std::pair<std::string, std::string>>& files)
{
    if (!ovk_test::enter_private_mounts())
        return false;
    for (const char* dir : {"/proc/bus", "/proc/sys/dev", "/dev"})
        if (mount("tmpfs", dir, "tmpfs", 0, "mode=0755") < 0)
            return false;
    for (const auto& [path, text] : files) {
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            mkdir(path.substr(0, slash).c_str(), 0755);
        if (path.back() != '/')
            write_file(path, text);
    }
    return true;
}

// What a discovery call gives, one line per entry: "device|model|command set".
std::string entries(DetectedPrinter* table, int count)
{
    std::string out;
    for (int i = 0; table && i < count; i++)
        out += std::string(table[i].device) + "|" + table[i].model + "|" + table[i].command_set + "\n";
    return out;
}

// Runs a discovery over fixtures in a child; its output is the entries and the count.
ovk_test::ChildResult discover(bool usb, const std::vector<std::pair<std::string, std::string>>& files)
{
    return ovk_test::run_child([&] {
        if (!lay_fixtures(files))
            return 77;
        int count = -1;
        DetectedPrinter* table = usb ? OVK_DetectUSBPrinters(&count) : OVK_DetectParallelPrinters(&count);
        printf("count %d%s\n%s", count, table == detected ? "" : table ? " (not the table)" : " null",
               entries(table, count).c_str());
        return 0;
    });
}

// A port's identification as the kernel writes it.
std::string autoprobe(const std::string& cls, const std::string& model, const std::string& commands)
{
    return "CLASS:" + cls + ";\nMODEL:" + model + ";\nMANUFACTURER:Orvex;\nCOMMAND SET:" + commands + ";\n";
}

std::string parport(int n)
{
    return "/proc/sys/dev/parport/parport" + std::to_string(n) + "/autoprobe";
}

// One device of the kernel's USB list with its strings and one interface of class cls.
std::string usb_device(int number, const std::string& maker, const std::string& product, int cls)
{
    char iface[160];
    snprintf(iface, sizeof iface, "I:  If#= 0 Alt= 0 #EPs= 2 Cls=%02x(print) Sub=01 Prot=02 Driver=usblp\n", cls);
    std::string text = "T:  Bus=01 Lev=01 Prnt=01 Port=00 Cnt=01 Dev#=  " + std::to_string(number) +
                       " Spd=12  MxCh= 0\nD:  Ver= 1.10 Cls=00(>ifc ) Sub=00 Prot=00 MxPS= 8 #Cfgs=  1\n"
                       "P:  Vendor=03f0 ProdID=1004 Rev= 1.00\n";
    if (!maker.empty())
        text += "S:  Manufacturer=" + maker + "\n";
    if (!product.empty())
        text += "S:  Product=" + product + "\n";
    return text + "C:* #Ifs= 1 Cfg#= 1 Atr=c0 MxPwr=  2mA\n" + iface +
           "E:  Ad=01(O) Atr=02(Bulk) MxPS=  64 Ivl=0ms\n";
}

#define EXPECT_DISCOVERY(child, text)                                    \
    do {                                                                 \
        auto c_ = (child);                                               \
        OVK_REQUIRE(c_.status == 77 ? "private mounts over /proc are refused here" : ""); \
        EXPECT_EQ(c_.status, 0) << c_.output;                            \
        EXPECT_EQ(c_.output, text);                                      \
    } while (0)

}  // namespace

TEST(ParallelDiscovery, RecordsPrintersAndPassesOverOtherClasses)
{
    EXPECT_DISCOVERY(discover(false, {{"/dev/lp0", ""},
                                      {parport(0), autoprobe("MEDIA", "Scanner", "SCSI")},
                                      {"/dev/lp1", ""},
                                      {parport(1), autoprobe("PRINTER", "QL-6", "QRL2,PJL")},
                                      {"/dev/lp2", ""},
                                      {parport(2), autoprobe("PRINTER", "GD-1", "GDI")}}),
                     "count 2\n/dev/lp1|QL-6|QRL2,PJL\n/dev/lp2|GD-1|GDI\n");
}

TEST(ParallelDiscovery, StopsAtTheFirstMissingPortOrIdentification)
{
    // No /dev/lp0: lp1 is not looked at.
    EXPECT_DISCOVERY(discover(false, {{"/dev/lp1", ""}, {parport(1), autoprobe("PRINTER", "QL-6", "QRL2")}}),
                     "count 0 null\n");
    // lp1 has no identification: lp2 is not looked at.
    EXPECT_DISCOVERY(discover(false, {{"/dev/lp0", ""},
                                      {parport(0), autoprobe("PRINTER", "QL-6", "QRL2")},
                                      {"/dev/lp1", ""},
                                      {"/dev/lp2", ""},
                                      {parport(2), autoprobe("PRINTER", "GD-1", "GDI")}}),
                     "count 1\n/dev/lp0|QL-6|QRL2\n");
}

TEST(ParallelDiscovery, LongTextsAreCutToTheirFieldsAndTheTableHoldsSixteen)
{
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected = "count 16\n";
    for (int n = 0; n < 20; n++) {
        files.push_back({"/dev/lp" + std::to_string(n), ""});
        // Port 0's model is longer than the scan width (the scan ends there and
        // the command set stays empty); the others' command sets are.
        std::string model = "M" + std::to_string(n) + std::string(n ? 90 : 150, 'm');
        std::string commands = n ? std::string(120, 'c') : "QRL2";
        files.push_back({parport(n), autoprobe("PRINTER", model, commands)});
        if (n < 16)
            expected += "/dev/lp" + std::to_string(n) + "|" + model.substr(0, 99) + "|" +
                        (n ? std::string(79, 'c') : "") + "\n";
    }
    EXPECT_DISCOVERY(discover(false, files), expected);
}

TEST(ParallelDiscovery, TheModuleProberRunsOnlyWhereAsked)
{
    ovk_test::TempDir dir;
    std::string log = dir / "modprobe.log";
    std::string script = "#!/bin/sh\necho \"$*\" >>" + log + "\necho err >&2 || echo 'stderr closed' >>" + log + "\n";
    for (int probe : {0, 1}) {
        auto child = ovk_test::run_child([&] {
            if (!lay_fixtures({{"/dev/lp0", ""}, {parport(0), autoprobe("PRINTER", "QL-6", "QRL2")}}) ||
                mount("tmpfs", "/usr/sbin", "tmpfs", 0, "mode=0755") < 0)
                return 77;
            write_file("/usr/sbin/modprobe", script, 0755);
            ovk_probe_parport = probe;
            int count = 0;
            OVK_DetectParallelPrinters(&count);
            return count == 1 ? 0 : 1;
        });
        OVK_REQUIRE(child.status == 77 ? "private mounts over /proc are refused here" : "");
        EXPECT_EQ(child.status, 0) << child.output;
    }
    EXPECT_EQ(ovk_test::read_file(log), "parport_probe\nstderr closed\n");
}

TEST(UsbDiscovery, RecordsPrinterDevicesWithTheirWholeProductName)
{
    std::string list = usb_device(2, "Orvex", "QL-6 Laser Printer", 7) +   // printer 0
                       usb_device(3, "Orvex", "Webcam 3000", 0x0e) +        // video: passed over
                       usb_device(4, "", "Nameless Printer", 7) +           // printer 1, no manufacturer
                       usb_device(5, "Orvex", "GD-1", 7) +                  // printer 2
                       usb_device(6, "Orvex", "QC-2 Colour", 7);            // printer 3
    // The device names are tried in turn for each printer's index.
    EXPECT_DISCOVERY(discover(true, {{"/proc/bus/usb/devices", list},
                                     {"/dev/usb/lp0", ""},
                                     {"/dev/usb/usblp2", ""}}),
                     "count 3\n/dev/usb/lp0|QL-6 Laser Printer|\n/dev/usb/usblp2|GD-1|\n/dev/usblp3|QC-2 Colour|\n");
}

TEST(UsbDiscovery, WithoutTheDeviceListNothingIsFound)
{
    EXPECT_DISCOVERY(discover(true, {{"/proc/bus/", ""}}), "count 0 null\n");
}

TEST(UsbDiscovery, TheTableHoldsSixteenAndLongLinesAreCut)
{
    std::string list, expected = "count 16\n";
    for (int n = 0; n < 18; n++) {
        std::string product = "P" + std::to_string(n) + std::string(300, 'p');
        list += usb_device(n + 2, "Orvex", product, 7);
        if (n < 16)
            expected += "/dev/usblp" + std::to_string(n) + "|" + product.substr(0, 99) + "|\n";
    }
    EXPECT_DISCOVERY(discover(true, {{"/proc/bus/usb/devices", list}}), expected);
}

TEST(Scrambling, FollowsTheStoredForm)
{
    // A text scrambled with itself is all 'a's, and comes back.
    EXPECT_STREQ(OVK_Encrypt("secret", "secret"), "aaaaaaaaaaaa");
    EXPECT_STREQ(OVK_Decrypt("aaaaaaaaaaaa", "secret"), "secret");
    // 0x9F: low nibble F, high nibble 9 taken as -7.
    EXPECT_STREQ(OVK_Encrypt("\x9f", ""), "pZ");
    EXPECT_STREQ(OVK_Decrypt("pZ", ""), "\x9f");
    EXPECT_STREQ(OVK_Encrypt("\x9e", "\x01"), "pZ");
    // Bytes from 0x80 up give the characters 'Y' to '`'.
    EXPECT_STREQ(OVK_Encrypt("\x80\xff\x7f", ""), "aYp`ph");
    // A short key is used again from its first byte: "ab" over "abab".
    EXPECT_STREQ(OVK_Encrypt("abab", "ab"), "aaaaaaaa");
    EXPECT_STREQ(OVK_Encrypt("abc", "ab"), "aaaaca");
    // An empty key leaves the bytes as they are.
    EXPECT_STREQ(OVK_Encrypt("A", ""), "be");
    EXPECT_STREQ(OVK_Decrypt(OVK_Encrypt("pass word!", "joe"), "joe"), "pass word!");
}

TEST(Scrambling, NullArgumentsAndTextsBeyondTheBuffers)
{
    EXPECT_EQ(OVK_Encrypt(nullptr, "k"), nullptr);
    EXPECT_EQ(OVK_Encrypt("t", nullptr), nullptr);
    EXPECT_EQ(OVK_Decrypt(nullptr, "k"), nullptr);
    EXPECT_EQ(OVK_Decrypt("aa", nullptr), nullptr);
    EXPECT_STREQ(OVK_Encrypt("", "k"), "");

    // 511 clear bytes fit the scrambled buffer, 512 do not.
    std::string clear(511, 'x');
    const char* s = OVK_Encrypt(clear.c_str(), "key");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(strlen(s), 1022u);
    EXPECT_EQ(OVK_Decrypt(s, "key"), clear);
    EXPECT_EQ(OVK_Encrypt(std::string(512, 'x').c_str(), "key"), nullptr);
    // 1023 pairs fit the clear buffer, 1024 do not.
    EXPECT_EQ(strlen(OVK_Decrypt(std::string(2046, 'b').c_str(), "")), 1023u);
    EXPECT_EQ(OVK_Decrypt(std::string(2048, 'b').c_str(), ""), nullptr);
    // An odd-length text stops at its last whole pair.
    EXPECT_STREQ(OVK_Decrypt("beb", ""), "A");
}
