// Printer registry: lookups by name, alias, queue and model, printer
// properties and parameters, adding and removing printers, each start in a
// child process on configuration files in a temporary installation.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "child-values.h"
#include "ovk-private.h"
#include "ppd.h"
#include "printsys.h"
#include "registry/registry-fixture.h"
#include "test-backend.h"

using namespace ovk;
using ovk_test::add_queue;
using ovk_test::Installation;
using ovk_test::read_file;
using ovk_test::spooler;

namespace {

const char* const three_printers =
    "  <printer queue=\"laser\" ppd=\"ppd/C/laser.ppd\" connection=\"socket\" socket_host=\"10.0.0.5\"/>\n"
    "  <printer queue=\"mini\" ppd=\"ppd/C/mini.ppd\"/>\n"
    "  <printer queue=\"bare\" ppd=\"ppd/C/missing.ppd\"/>\n";

void three_queues()
{
    add_queue("lp0", {"laser", "lp"});
    add_queue("mini");
    add_queue("bare");
}

}  // namespace

TEST(Registry, LookupsByNameAliasQueueAndModel)
{
    Installation inst;
    inst.write_config("lprng", three_printers);
    auto r = inst.run(three_queues, 0, [] {
        Printer* laser = OVK_FindPrinter("laser");
        Printer* mini = OVK_FindPrinter("mini");
        printf("order=%s,%s,%s count=%d\n", OVK_GetName(OVK_GetFirstPrinter()),
               OVK_GetName(OVK_GetNextPrinter(OVK_GetFirstPrinter())),
               OVK_GetName(OVK_GetNextPrinter(OVK_GetNextPrinter(OVK_GetFirstPrinter()))), OVK_GetNumPrinters());
        printf("alias=%d case=%d own=%d none=%d null=%d\n", OVK_FindPrinter("lp") == laser,
               OVK_FindPrinter("LASER") == laser, OVK_FindPrinter("lp0") == laser, !OVK_FindPrinter("other"),
               !OVK_FindPrinter(nullptr));
        // The queue of a printer configured by an alias still finds it.
        QueueHandle* q = OVK_GetPrinterQueue(laser);
        printf("queue=%d next-null=%d queue-null=%d\n", OVK_FindPrinterQueue(q) == laser,
               !OVK_GetNextPrinter(nullptr), !OVK_GetPrinterQueue(nullptr) && !OVK_FindPrinterQueue(nullptr));
        // The spooler's default is its first queue, lp0.
        printf("default=%d %d %d %d\n", OVK_GetDefaultPrinter() == laser, OVK_IsDefault(laser), OVK_IsDefault(mini),
               OVK_IsDefault(nullptr));
        // The laser is found by its identification, the mini (which has none) by its model name.
        printf("model=%d %d %d\n", OVK_FindPrinterByModel("MFG:Orvex;MDL:QX-2000;") == laser,
               OVK_FindPrinterByModel("Orvex Mini 100 USB") == mini, !OVK_FindPrinterByModel("Orvex QX-3000"));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "order=bare,mini,laser count=3")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "alias=1 case=1 own=1 none=1 null=1")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "queue=1 next-null=1 queue-null=1")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "default=1 1 0 0")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "model=1 1 1")) << r.output;
}

TEST(Registry, ExactQueueNamesStillFindAPrinterConfiguredInOtherCase)
{
    // A spooler whose queue names are exact (CUPS) after the start: the
    // printer configured as "laserjet" for the queue "LaserJet" answers to
    // both names, to its queue handle, and to the user default naming the queue.
    Installation inst;
    inst.write_config("cups", "<printer queue=\"laserjet\" ppd=\"ppd/C/laser.ppd\"/>"
                              "<option name=\"vexmo-default-printer\" value=\"LaserJet\"/>");
    auto r = inst.run([] { add_queue("LaserJet"); }, 0, [] {
        spooler.exact_names = true;
        Printer* p = OVK_GetFirstPrinter();
        printf("configured=%d queue-name=%d other=%d handle=%d user-default=%d default=%d\n",
               OVK_FindPrinter("laserjet") == p, OVK_FindPrinter("LaserJet") == p, !OVK_FindPrinter("LASERJET"),
               OVK_FindPrinterQueue(p->queue) == p, OVK_IsUserDefault(p), OVK_GetDefaultPrinter() == p);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "configured=1 queue-name=1 other=1 handle=1 user-default=1 default=1"))
        << r.output;
}

TEST(Registry, PrinterProperties)
{
    Installation inst;
    inst.write_config("lprng", three_printers);
    auto r = inst.run(three_queues, 0, [] {
        for (const char* name : {"laser", "mini", "bare"}) {
            Printer* p = OVK_FindPrinter(name);
            printf("%s: model=%s desc=%s lang=%s url=%s res=%d width=%d page=%s ppd=%s\n", OVK_GetName(p),
                   OVK_GetModelName(p) ? OVK_GetModelName(p) : "(null)", OVK_GetDescription(p),
                   OVK_GetPrinterLanguage(p), OVK_GetPrinterURL(p), OVK_GetResolution(p), OVK_GetPageWidth(p),
                   OVK_GetPageType(p), OVK_GetPPD(p) ? "yes" : "no");
        }
        Printer* laser = OVK_FindPrinter("laser");
        OVK_SetPrinterOption(laser, "Resolution", "300dpi", 0);
        OVK_SetPrinterOption(laser, "PageSize", "Legal", 0);
        printf("after: res=%d width=%d page=%s\n", OVK_GetResolution(laser), OVK_GetPageWidth(laser),
               OVK_GetPageType(laser));
        printf("null: name=%s desc=%s lang=%s res=%d width=%d ppd=%d model=%d\n", OVK_GetName(nullptr),
               OVK_GetDescription(nullptr), OVK_GetPrinterLanguage(nullptr), OVK_GetResolution(nullptr),
               OVK_GetPageWidth(nullptr), !OVK_GetPPD(nullptr), !OVK_GetModelName(nullptr));
        printf("device=%s location=%s\n", OVK_GetPrinterDevice(laser), OVK_GetPrinterLocation(laser));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "laser: model=Orvex QX-2000 desc=Orvex QX-2000 Laser lang=QRL2 "
                                               "url=http://printers.example/qx-2000 res=600 width=4760 page=A4 ppd=yes"))
        << r.output;
    // Resolution only through JCLResolution; the page size is the PPD's Letter default.
    EXPECT_TRUE(ovk_test::has_values(r.output,
                                     "mini: model=Orvex Mini 100 desc=Orvex Mini 100 GDI lang=GDI "
                                     "url=https://www.openprinting.org/printers res=300 width=4896 page=Letter ppd=yes"))
        << r.output;
    // No PPD: no resolution, no width, the page size by locale (no locale: letter).
    EXPECT_TRUE(ovk_test::has_values(r.output,
                                     "bare: model=(null) desc=<none> lang=PS url=https://www.openprinting.org/printers "
                                     "res=0 width=0 page=Letter ppd=no"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "after: res=300 width=4896 page=Legal")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "null: name=<none> desc=<none> lang=PS res=0 width=0 ppd=1 model=1"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "device=/dev/null location=Unavailable")) << r.output;
}

TEST(Registry, PageTypeWithoutPageSizeFollowsTheLocale)
{
    Installation inst;
    inst.write_config("bsd", "<printer queue=\"bare\"/>");
    for (const char* lang : {"de_DE", "en_US", "C"}) {
        auto r = ovk_test::run_child([&] {
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            setenv("LANG", lang, 1);
            add_queue("bare");
            ovk_load_config(inst.config().c_str(), nullptr, 0);
            printf("page=%s\n", OVK_GetPageType(OVK_GetFirstPrinter()));
            OVK_EnableSavingOptions(0);
            return 0;
        });
        EXPECT_TRUE(ovk_test::has_values(r.output,
                                         std::string("page=") + (std::string(lang) == "de_DE" ? "A4" : "Letter")))
            << lang << ": " << r.output;
    }
}

TEST(Registry, PrinterTypeFollowsTheConnectionExactly)
{
    struct Case {
        const char* connection;
        const char* type;
    } cases[] = {
        {"socket", "Remote Socket Printer"}, {"lpd", "Remote LPD Queue"}, {"smb", "Remote SMB Printer"},
        {"ipp", "Remote IPP Printer"},       {"SMB", "Local"},            {nullptr, "Local"},
    };
    Installation inst;
    std::string body;
    for (int i = 0; i < 6; i++)
        body += "<printer queue=\"q" + std::to_string(i) + "\"" +
                (cases[i].connection ? std::string(" connection=\"") + cases[i].connection + "\"" : "") + "/>";
    inst.write_config("bsd", body);
    auto r = inst.run([] { for (int i = 0; i < 6; i++) add_queue("q" + std::to_string(i)); }, 0, [] {
        for (int i = 0; i < 6; i++)
            printf("q%d=%s\n", i, OVK_GetPrinterType(OVK_FindPrinter(("q" + std::to_string(i)).c_str())));
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    for (int i = 0; i < 6; i++)
        EXPECT_TRUE(ovk_test::has_values(r.output, "q" + std::to_string(i) + "=" + cases[i].type)) << r.output;
}

TEST(Registry, ParametersAreWrittenToTheSystemFileOnly)
{
    Installation inst;
    inst.write_config("lprng", three_printers);
    auto r = inst.run(three_queues, 1, [] {
        Printer* p = OVK_FindPrinter("laser");
        system_config_changed = 0;
        printf("get=%s absent=%d\n", OVK_GetParameter(p, "socket_host"), !OVK_GetParameter(p, "smb_host"));
        int blank = OVK_SetParameter(p, "socket_host", "   ");
        printf("blank=%d kept=%s changed=%d\n", blank, OVK_GetParameter(p, "socket_host"), system_config_changed);
        printf("remove-absent=%d null=%d\n", OVK_SetParameter(p, "smb_host", nullptr),
               OVK_SetParameter(nullptr, "x", "y") + !OVK_GetParameter(nullptr, "x"));
        int set = OVK_SetParameter(p, "socket_port", "9101");
        int removed = OVK_SetParameter(p, "connection", nullptr);
        printf("set=%d remove=%d changed=%d\n", set, removed, system_config_changed);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "get=10.0.0.5 absent=1")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "blank=0 kept=10.0.0.5 changed=0")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "remove-absent=0 null=1")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "set=1 remove=1 changed=1")) << r.output;

    std::string saved = read_file(inst.config());
    EXPECT_NE(saved.find("socket_port=\"9101\""), std::string::npos) << saved;
    EXPECT_EQ(saved.find("connection="), std::string::npos) << saved;
    EXPECT_EQ(read_file(inst.user_file()).find("socket_port"), std::string::npos);

    auto again = inst.run(three_queues, 0, [] {
        printf("port=%s\n", OVK_GetParameter(OVK_FindPrinter("laser"), "socket_port"));
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(again.output, "port=9101")) << again.output;
}

TEST(Registry, AddPrinterStoresThePPDPathAndSurvivesARestart)
{
    Installation inst;
    mkdir((inst.root / "ppd/de").c_str(), 0755);
    mkdir((inst.root / "help").c_str(), 0755);
    mkdir((inst.root / "help/de").c_str(), 0755);
    ovk_test::write_file(inst.root / "ppd/de/mini.ppd", read_file(inst.root / "ppd/C/mini.ppd"));
    ovk_test::TempDir other;
    ovk_test::write_file(other / "mini.ppd", read_file(inst.root / "ppd/C/mini.ppd"));
    inst.write_config("lprng", "");

    std::string inside = inst.root / "ppd/C/laser.ppd";
    std::string outside = other / "mini.ppd";
    auto r = inst.run(nullptr, 0, [&] {
        struct {
            const char* name;
            std::string ppd;
        } adds[] = {{"inside", inside}, {"outside", outside}, {"relative", "ppd/C/laser.ppd"}, {"bare", "laser.ppd"}};
        for (auto& a : adds) {
            Printer* p = OVK_AddPrinter(a.name, "desc", "socket://10.0.0.9", "here", a.ppd.c_str(), "QRL2");
            printf("%s: head=%d stored=%s ppd=%s marked=%s\n", a.name, p && OVK_GetFirstPrinter() == p,
                   p ? OVK_GetPPDLocation(p) : "-", p && p->ppd ? "yes" : "no",
                   ovk_test::marked(p, "PageSize").c_str());
        }
        printf("count=%d queues=%zu changed=%d user=%d\n", OVK_GetNumPrinters(), spooler.queues.size(),
               system_config_changed, OVK_FindPrinter("bare")->user_node == nullptr);
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "inside: head=1 stored=ppd/C/laser.ppd ppd=yes marked=PageSize=A4"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output,
                                     "outside: head=1 stored=" + outside + " ppd=yes marked=PageSize=Letter\n"))
        << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "relative: head=1 stored=ppd/C/laser.ppd ppd=yes")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "bare: head=1 stored=ppd/C/laser.ppd ppd=yes")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "count=4 queues=4 changed=1 user=1")) << r.output;

    std::string saved = read_file(inst.config());
    EXPECT_NE(saved.find("<printer ppd=\"ppd/C/laser.ppd\" queue=\"inside\"/>"), std::string::npos) << saved;
    EXPECT_NE(saved.find("<printer ppd=\"" + outside + "\" queue=\"outside\"/>"), std::string::npos) << saved;

    // A bare name goes under the help language's folder.
    auto de = ovk_test::run_child([&] {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "de_DE", 1);
        if (chdir(inst.root.path.c_str()) < 0 || !ovk_load_config(inst.config().c_str(), nullptr, 0))
            return 94;
        Printer* p = OVK_AddPrinter("german", "", "", "", "mini.ppd", "GDI");
        printf("locale=%s stored=%s ppd=%s\n", OVK_Locale(), OVK_GetPPDLocation(p), p->ppd ? "yes" : "no");
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(de.output, "locale=de stored=ppd/de/mini.ppd ppd=yes")) << de.output;

    // The next start opens the stored forms against the installation
    // directory; a printer whose queue is missing for now stays in the file.
    const std::string before = read_file(inst.config());
    auto again = inst.run([] {
        for (const char* q : {"inside", "outside", "relative", "bare"})
            add_queue(q);
    }, 0, [] {
        printf("order=");
        for (Printer* p = OVK_GetFirstPrinter(); p; p = OVK_GetNextPrinter(p))
            printf("%s:%s,", OVK_GetName(p), p->ppd ? "ppd" : "none");
        printf("\n");
        return 0;
    });
    EXPECT_TRUE(ovk_test::has_values(again.output, "order=bare:ppd,relative:ppd,outside:ppd,inside:ppd,"))
        << again.output;
    EXPECT_NE(before.find("queue=\"german\""), std::string::npos) << before;
    EXPECT_EQ(read_file(inst.config()), before);
}

TEST(Registry, AddPrinterRefusesQueueNamesThatAreNoSafeFileNames)
{
    Installation inst;
    inst.write_config("lprng", "");
    auto r = inst.run(nullptr, 0, [] {
        const char* bad[] = {"", ".hidden", "-P", "two words", "a/b", "../etc", "a:b", "a|b", "caf\xc3\xa9", "x\n"};
        for (const char* name : bad)
            if (OVK_AddPrinter(name, "", "", "", "laser.ppd", "PS"))
                printf("accepted '%s'\n", name);
        printf("null=%d\n", !OVK_AddPrinter(nullptr, "", "", "", "laser.ppd", "PS"));
        Printer* ok = OVK_AddPrinter("Laser_2.home-1", "", "", "", "laser.ppd", "PS");
        printf("count=%d queues=%zu ok=%s\n", OVK_GetNumPrinters(), spooler.queues.size(), ok ? OVK_GetName(ok) : "-");
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("accepted"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("Invalid queue name '.hidden'"), std::string::npos) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "null=1 count=1 queues=1 ok=Laser_2.home-1")) << r.output;
}

TEST(Registry, RemovePrinterDeletesTheQueueAndTheElementOnly)
{
    Installation inst;
    inst.write_config("lprng", three_printers);
    auto r = inst.run(three_queues, 1, [] {
        Printer* mini = OVK_FindPrinter("mini");
        Printer* bare = OVK_FindPrinter("bare");
        // A queue the spooler no longer deletes: the printer stays.
        auto held = std::move(spooler.queues[2]);
        spooler.queues.pop_back();
        int refused = OVK_RemovePrinter(bare);
        printf("refused=%d count=%d\n", refused, OVK_GetNumPrinters());
        Printer stranger{};
        printf("stranger=%d null=%d\n", OVK_RemovePrinter(&stranger), OVK_RemovePrinter(nullptr));
        system_config_changed = 0;
        int removed = OVK_RemovePrinter(mini);
        printf("removed=%d count=%d found=%d queues=%zu changed=%d\n", removed, OVK_GetNumPrinters(),
               OVK_FindPrinter("mini") != nullptr, spooler.queues.size(), system_config_changed);
        printf("order=%s,%s\n", OVK_GetName(OVK_GetFirstPrinter()),
               OVK_GetName(OVK_GetNextPrinter(OVK_GetFirstPrinter())));
        OVK_Exit();
        return 0;
    });
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "refused=0 count=3")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "stranger=0 null=0")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "removed=1 count=2 found=0 queues=1 changed=1")) << r.output;
    EXPECT_TRUE(ovk_test::has_values(r.output, "order=bare,laser")) << r.output;
    std::string saved = read_file(inst.config());
    EXPECT_EQ(saved.find("queue=\"mini\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("queue=\"bare\""), std::string::npos) << saved;
    // The user element stays; the next start drops it with the queue gone.
    EXPECT_NE(read_file(inst.user_file()).find("queue=\"mini\""), std::string::npos);
}
