// CMYK page reader: the split into inverted planes with yellow dropped under
// four colourants, short last groups, the left and top margins, pages cut
// from a headerless stream, and the page size as Ghostscript renders it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster.h"

using namespace ovk;

namespace {

using Bytes = std::vector<unsigned char>;

struct MemStream {
    Bytes data;
    FILE* f;
    explicit MemStream(Bytes bytes) : data(std::move(bytes))
    {
        f = data.empty() ? fopen("/dev/null", "rb") : fmemopen(data.data(), data.size(), "rb");
    }
    ~MemStream() { fclose(f); }
};

// The four planes of a line, one vector each.
std::vector<Bytes> planes(const CMYKLine* line)
{
    int n = CMYKImage_PlaneBytes(line->bytes_per_line);
    std::vector<Bytes> out;
    for (auto* p : line->planes)
        out.emplace_back(p, p + n);
    return out;
}

// Reads the first line of a one-line page of the given width.
std::vector<Bytes> split(const Bytes& line, int width)
{
    MemStream in(line);
    CMYKImage* img = CMYKImage_Open(in.f, nullptr, 0, 0, 600, width, 1);
    EXPECT_NE(img, nullptr);
    CMYKLine* l = CMYKImage_ReadLine(img);
    EXPECT_NE(l, nullptr);
    auto out = l ? planes(l) : std::vector<Bytes>{};
    CMYKImage_Free(img);
    return out;
}

}  // namespace

TEST(CMYKReader, PlanesAreInvertedAndFourColourantsDropYellow)
{
    // Pixels 0, 1, 4 and 7 carry all four colourants.
    EXPECT_EQ(split({0xFF, 0x00, 0xF0, 0x0F}, 8),
              (std::vector<Bytes>{{0x36}, {0x36}, {0xFF}, {0x36}}));
    // Yellow only on pixel 0.
    EXPECT_EQ(split({0x20, 0x00, 0x00, 0x00}, 8),
              (std::vector<Bytes>{{0xFF}, {0xFF}, {0x7F}, {0xFF}}));
    // Cyan, magenta, yellow without black keep their yellow.
    EXPECT_EQ(split({0xE0, 0x00, 0x00, 0x01}, 8),
              (std::vector<Bytes>{{0x7F}, {0x7F}, {0x7F}, {0xFE}}));
}

TEST(CMYKReader, ShortLastGroupHasNoColourant)
{
    // 5 bytes (width 9 or 10): pixel 8 all four colourants, pixel 9 cyan.
    for (int width : {9, 10}) {
        auto p = split({0x00, 0x00, 0x00, 0x00, 0xF8}, width);
        EXPECT_EQ(p, (std::vector<Bytes>{{0xFF, 0x3F}, {0xFF, 0x7F}, {0xFF, 0xFF}, {0xFF, 0x7F}}))
            << "width " << width;
    }
}

TEST(CMYKReader, LeftOffsetRemovesWholePixels)
{
    // One pixel is 4 bits: 0x12 0x34 becomes 0x23 0x40, the vacated pixel blank.
    MemStream in({0x12, 0x34});
    CMYKImage* img = CMYKImage_Open(in.f, nullptr, 1, 0, 600, 4, 1);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(CMYKImage_GetWidth(img), 3);
    CMYKLine* line = CMYKImage_ReadLine(img);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Bytes(line->buffer, line->buffer + 2), (Bytes{0x23, 0x40}));
    // Pixels: yellow; yellow and black; magenta; blank.
    EXPECT_EQ(planes(line), (std::vector<Bytes>{{0xFF}, {0xDF}, {0x3F}, {0xBF}}));
    CMYKImage_Free(img);
}

TEST(CMYKReader, PagesFollowEachOtherWithTheirTopLinesSkipped)
{
    // Two pages of 100 lines, one byte each; y offset 10: the 91st read is
    // the 11th line of the second page.
    Bytes data;
    for (int i = 0; i < 200; i++)
        data.push_back(static_cast<unsigned char>(i));
    MemStream in(data);
    CMYKImage* img = CMYKImage_Open(in.f, nullptr, 0, 10, 600, 2, 100);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(CMYKImage_GetHeight(img), 90);
    EXPECT_EQ(CMYKImage_GetCopies(img), 1);
    EXPECT_EQ(img->line.bytes_per_line, 1);
    std::vector<int> got;
    while (CMYKLine* line = CMYKImage_ReadLine(img))
        got.push_back(line->buffer[0]);
    ASSERT_EQ(got.size(), 180u);
    EXPECT_EQ(got[0], 10);
    EXPECT_EQ(got[89], 99);
    EXPECT_EQ(got[90], 110);
    EXPECT_EQ(got[179], 199);
    EXPECT_EQ(CMYKImage_ReadLine(img), nullptr);
    CMYKImage_Free(img);
}

TEST(CMYKReader, TopOffsetBeyondThePageKeepsItsLastLine)
{
    MemStream in({1, 2, 3, 4, 5, 6});
    CMYKImage* img = CMYKImage_Open(in.f, nullptr, 0, 10, 600, 1, 3);
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(CMYKImage_GetHeight(img), 1);
    std::vector<int> got;
    while (CMYKLine* line = CMYKImage_ReadLine(img))
        got.push_back(line->buffer[0]);
    EXPECT_EQ(got, (std::vector<int>{3, 6}));
    CMYKImage_Free(img);
}

TEST(CMYKReader, EndOfStream)
{
    // No page at all: nothing to open.
    MemStream empty(Bytes{});
    EXPECT_EQ(CMYKImage_Open(empty.f, nullptr, 0, 0, 600, 8, 2), nullptr);

    // A partial line is completed with blank pixels; then the document ends.
    MemStream in({0xFF, 0xFF, 0xFF, 0xFF, 0x88, 0x88});
    CMYKImage* img = CMYKImage_Open(in.f, nullptr, 0, 0, 600, 8, 2);
    ASSERT_NE(img, nullptr);
    ASSERT_NE(CMYKImage_ReadLine(img), nullptr);
    CMYKLine* line = CMYKImage_ReadLine(img);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Bytes(line->buffer, line->buffer + 4), (Bytes{0x88, 0x88, 0x00, 0x00}));
    EXPECT_EQ(planes(line)[0], Bytes{0x0F});
    EXPECT_EQ(CMYKImage_ReadLine(img), nullptr);
    EXPECT_EQ(CMYKImage_ReadLine(img), nullptr);
    CMYKImage_Free(img);

    EXPECT_EQ(CMYKImage_ReadLine(nullptr), nullptr);
    EXPECT_EQ(CMYKImage_GetWidth(nullptr), 0);
    EXPECT_EQ(CMYKImage_GetHeight(nullptr), 0);
    EXPECT_EQ(CMYKImage_GetCopies(nullptr), 0);
    EXPECT_EQ(CMYKImage_Free(nullptr), 0);
}

TEST(CMYKReader, PageSizeAsGhostscriptRendersIt)
{
    struct Case {
        double points;
        int dpi, pixels;
    } cases[] = {
        {595, 600, 4958},   {842, 600, 7017},  // A4: the height rounds up
        {595.3, 600, 4958}, {841.9, 600, 7008},  // cut to whole points first
        {595, 200, 1653},   {842, 200, 2339}, {612, 300, 2550}, {792, 300, 3300},
        {301, 36, 151},  // exactly half a pixel rounds up
        {0, 600, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CMYKImage_PagePixels(c.points, c.dpi), c.pixels) << c.points << " pt at " << c.dpi;
}
