// The PCL drivers' device rule: a printer language beginning with "PCL6"
// names the device after its first '/' (lj5mono without one) and drops the
// first output line; every other language, and none, prints with ljet4.
#include <gtest/gtest.h>

#include "render.h"

TEST(PclDevice, ByPrinterLanguage)
{
    struct Case {
        const char* language;
        const char* device;
        bool drop;
    } cases[] = {
        {"PCL6", "lj5mono", true},        {"PCL6/pxlmono", "pxlmono", true}, {"PCL6/pxlcolor", "pxlcolor", true},
        {"PCL6/a/b", "a/b", true},        {"PCL6/", "lj5mono", true},        {"PCL6x", "lj5mono", true},
        {"PCL5e", "ljet4", false},        {"PCL 6", "ljet4", false},         {"pcl6", "ljet4", false},
        {"PS", "ljet4", false},           {"", "ljet4", false},              {nullptr, "ljet4", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language ? c.language : "(none)");
        ovk::PclDevice d = ovk::PCL_Device(c.language);
        EXPECT_STREQ(d.device, c.device);
        EXPECT_EQ(d.drop_first_line, c.drop);
    }
}
