// Throughput of the band codecs (LZ, line RLE, run vectors) beside memcpy
// and zlib level 1, on four kinds of 616 x 128 bands cut from pages that the
// real Ghostscript renders at 600 dpi: white, text, halftone and noise.
// Bands are in the QRL renderers' polarity (0 = black). The RLE and run
// decoders are the test suite's reference decoders (the printer decodes
// these codes; the drivers carry only the LZ decoder).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "band-decoders.h"
#include "ghostscript.h"
#include "page-bands.h"
#include "raster.h"

using namespace ovk;
using ovk_test::Bytes;

namespace {

constexpr int WIDTH = 616, ROWS = 128;
// Bytes in one uncompressed band: 616 bytes in each of 128 rows make 78848. The cast comes first
// so that the product is computed as size_t.
constexpr size_t BAND = size_t(WIDTH) * ROWS;

// Keyed by kind. main fills in all four kinds before it registers a benchmark, so the lookups made
// while benchmarks run find an existing band.
std::map<std::string, Bytes> bands;

// Renders a fixture at 600 dpi and returns its band number index.
bool cut_band(const ovk_test::TempDir& dir, const std::string& kind, const std::string& fixture, size_t index)
{
    std::string path = dir / (fixture + ".pbm");
    auto result = ovk_test::render_pages({ovk_test::raster_fixture(fixture + ".ps"), "pbmraw", 600, 612, 792, {}},
                                         path);
    auto pages = ovk_test::read_bitmap_pages(path);
    // A clean exit status alone is not enough: pages[0] below needs at least one page to have been
    // read.
    if (result.status != 0 || pages.empty()) {
        fprintf(stderr, "Ghostscript could not render %s: %s\n", fixture.c_str(), result.err.c_str());
        return false;
    }
    auto cut = ovk_test::cut_bands(pages[0], WIDTH, ROWS, 0xFF, true);
    // at() throws when the page has no band of that index, where [] would read past the end.
    bands[kind] = cut.at(index);
    return true;
}

// The rate counts uncompressed bytes for encoders and decoders alike, so all codecs compare
// directly with memcpy: 1000 iterations count as 78848000 bytes, however small the code is. The
// coded size appears separately as out_bytes.
void set_rates(benchmark::State& state, size_t out_bytes)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(BAND));
    state.counters["out_bytes"] = double(out_bytes);
}

void lz_encode(benchmark::State& state, const Bytes& band)
{
    // Buffers are allocated before the loop, so the timing holds the codec's work and no
    // allocation made here.
    Bytes out(LZ_MaxSize(WIDTH, ROWS)), work(BAND);
    int n = 0;
    for (auto _ : state) {
        n = LZ_CompressBand(out.data(), out.size(), band.data(), WIDTH, ROWS, work.data(), 50);
        // Without these two calls the compiler could treat the result and the written buffer as
        // unused and drop work that is to be timed.
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    set_rates(state, size_t(n));
}

// Encodes once, untimed, then times only the decoding of that same code.
void lz_decode(benchmark::State& state, const Bytes& band)
{
    Bytes enc(LZ_MaxSize(WIDTH, ROWS)), work(BAND), out(BAND);
    int n = LZ_CompressBand(enc.data(), enc.size(), band.data(), WIDTH, ROWS, work.data(), 50);
    for (auto _ : state) {
        benchmark::DoNotOptimize(LZ_DecompressBand(enc.data(), size_t(n), out.data(), WIDTH, ROWS, work.data()));
        benchmark::ClobberMemory();
    }
    // Compared after the loop so that the check costs no measured time; it sees the output of the
    // last iteration.
    if (out != band)
        state.SkipWithError("LZ band does not decode");
    set_rates(state, size_t(n));
}

void rle_encode(benchmark::State& state, const Bytes& band)
{
    // The RLE and run functions take rows before width, the LZ functions width before rows. Both
    // are plain integers, so a swap would compile.
    Bytes out(RLE_MaxSize(ROWS, WIDTH));
    int n = 0;
    for (auto _ : state) {
        n = RLE_CompressBand(out.data(), out.size(), band.data(), ROWS, WIDTH, 0);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    set_rates(state, size_t(n));
}

void rle_decode(benchmark::State& state, const Bytes& band)
{
    Bytes enc(RLE_MaxSize(ROWS, WIDTH)), out;
    int n = RLE_CompressBand(enc.data(), enc.size(), band.data(), ROWS, WIDTH, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ovk_test::decode_rle_band(enc.data(), size_t(n), ROWS, WIDTH, out));
        benchmark::ClobberMemory();
    }
    set_rates(state, size_t(n));
}

// The run code can give up on a band with a negative result. The time then measured is the time it
// takes to give up, and out_bytes is reported as 0.
void runs_encode(benchmark::State& state, const Bytes& band)
{
    Bytes out(BAND);
    int n = 0;
    for (auto _ : state) {
        n = Runs_CompressBand(out.data(), out.size(), band.data(), ROWS, WIDTH, BAND_FLAG_INVERT);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    set_rates(state, n < 0 ? 0 : size_t(n));
    if (n < 0)
        state.SetLabel("gives up (-1)");
}

void runs_decode(benchmark::State& state, const Bytes& band)
{
    Bytes enc(BAND), out;
    int n = Runs_CompressBand(enc.data(), enc.size(), band.data(), ROWS, WIDTH, BAND_FLAG_INVERT);
    if (n < 0) {
        // After the error is set the empty loop runs no iterations, but it still starts and ends
        // the benchmark's run. Returning here also keeps a negative n from becoming a huge size_t.
        state.SkipWithError("the run code gives up on this band");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(ovk_test::decode_runs_band(enc.data(), size_t(n), ROWS, WIDTH, out));
        benchmark::ClobberMemory();
    }
    set_rates(state, size_t(n));
}

void copy(benchmark::State& state, const Bytes& band)
{
    Bytes out(BAND);
    for (auto _ : state) {
        memcpy(out.data(), band.data(), BAND);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    set_rates(state, BAND);
}

// zlib at level 1 with its stream kept and reset per band, its best case.
size_t zlib_compress(z_stream& z, const Bytes& band, Bytes& out)
{
    // Resetting keeps the stream's allocated memory and its level, so repeated calls do not pay
    // for deflateInit.
    deflateReset(&z);
    z.next_in = const_cast<Bytef*>(band.data());
    z.avail_in = uInt(band.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    // One call finishes the stream only if out can hold the worst case; both callers size it with
    // compressBound.
    deflate(&z, Z_FINISH);
    return out.size() - z.avail_out;
}

void zlib_encode(benchmark::State& state, const Bytes& band)
{
    // Zeroed allocator fields make zlib use its default allocation functions.
    z_stream z = {};
    deflateInit(&z, 1);
    Bytes out(compressBound(uLong(BAND)));
    size_t n = 0;
    for (auto _ : state) {
        n = zlib_compress(z, band, out);
        benchmark::DoNotOptimize(n);
        benchmark::ClobberMemory();
    }
    deflateEnd(&z);
    set_rates(state, n);
}

void zlib_decode(benchmark::State& state, const Bytes& band)
{
    z_stream z = {};
    deflateInit(&z, 1);
    Bytes enc(compressBound(uLong(BAND))), out(BAND);
    size_t n = zlib_compress(z, band, enc);
    deflateEnd(&z);
    z_stream in = {};
    inflateInit(&in);
    for (auto _ : state) {
        // Each pass leaves the stream at its end with its pointers advanced, so the state and all
        // four buffer fields are set again.
        inflateReset(&in);
        in.next_in = enc.data();
        in.avail_in = uInt(n);
        in.next_out = out.data();
        in.avail_out = uInt(out.size());
        benchmark::DoNotOptimize(inflate(&in, Z_FINISH));
        benchmark::ClobberMemory();
    }
    inflateEnd(&in);
    set_rates(state, n);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!ovk_test::ghostscript_missing().empty()) {
        fprintf(stderr, "%s: the bands are cut from pages that Ghostscript renders\n",
                ovk_test::ghostscript_missing().c_str());
        return 1;
    }
    {
        // The rendered files are needed only within this block; bands keeps the cut data for the
        // benchmarks.
        ovk_test::TempDir dir;
        // Band 0 of the text page lies in its top margin; band 20 in its text.
        if (!cut_band(dir, "white", "text", 0) || !cut_band(dir, "text", "text", 20) ||
            !cut_band(dir, "halftone", "halftone", 25) || !cut_band(dir, "noise", "noise", 25))
            return 1;
    }
    // Confirms that band 0 really lies in the blank margin; a changed fixture would otherwise give
    // misleading figures for white.
    if (std::any_of(bands["white"].begin(), bands["white"].end(), [](unsigned char c) { return c != 0xFF; })) {
        fprintf(stderr, "the white band is not white\n");
        return 1;
    }
    using Codec = void (*)(benchmark::State&, const Bytes&);
    const std::pair<const char*, Codec> codecs[] = {
        {"lz_encode", lz_encode},     {"lz_decode", lz_decode},     {"rle_encode", rle_encode},
        {"rle_decode", rle_decode},   {"runs_encode", runs_encode}, {"runs_decode", runs_decode},
        {"memcpy", copy},             {"zlib1_encode", zlib_encode}, {"zlib1_decode", zlib_decode},
    };
    // Registers nine codecs for each of four kinds, 36 benchmarks with names such as
    // lz_encode/white. The lambda copies the function pointer and the kind, since it runs after
    // these loops have ended.
    for (const char* kind : {"white", "text", "halftone", "noise"})
        for (const auto& [name, fn] : codecs)
            benchmark::RegisterBenchmark((std::string(name) + "/" + kind).c_str(),
                                         [fn = fn, kind](benchmark::State& s) { fn(s, bands[kind]); });
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
