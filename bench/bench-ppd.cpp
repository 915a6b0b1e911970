// PPD engine benchmark: open and mark the defaults of every file of the
// fixed sample of real PPDs, and mark every choice of every option, with the
// engine and, side by side, with libcups on the same files.
#include <benchmark/benchmark.h>
#include <cups/ppd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ppd.h"
#include "ppd/ppd-sample.h"

namespace {

// Filled once by main before the benchmarks run and only read after that, so the engine and
// libcups work through the same files in the same order.
std::vector<std::string> sample;

void engine_open_mark(benchmark::State& state)
{
    // Opening, marking and closing all fall inside the timed loop, so the time covers a file's
    // whole life in memory.
    for (auto _ : state) {
        for (const std::string& f : sample) {
            ovk::PpdFile* ppd = ovk::ppdOpenFile(f.c_str());
            ovk::ppdMarkDefaults(ppd);
            benchmark::DoNotOptimize(ppd);
            ovk::ppdClose(ppd);
        }
    }
    // Counts files, not iterations: 3 iterations over 100 files report 300 items, which makes the
    // rate files per second.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sample.size()));
}

void cups_open_mark(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& f : sample) {
            ppd_file_t* ppd = ::ppdOpenFile(f.c_str());
            ::ppdMarkDefaults(ppd);
            benchmark::DoNotOptimize(ppd);
            ::ppdClose(ppd);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sample.size()));
}

// Marks every choice of every option once, each mark with its conflict check.
void engine_mark_every_choice(benchmark::State& state)
{
    // The files are opened before the timed loop and closed after it, so only the marking is
    // measured. A file that does not open is left out and adds nothing to the count.
    std::vector<ovk::PpdFile*> files;
    for (const std::string& f : sample)
        if (ovk::PpdFile* ppd = ovk::ppdOpenFile(f.c_str()))
            files.push_back(ppd);
    int64_t marks = 0;
    // Marks are not reset between iterations: each later pass starts from the choices the previous
    // one left marked.
    for (auto _ : state) {
        for (ovk::PpdFile* ppd : files)
            for (int g = 0; g < ppd->num_groups; g++)
                for (int o = 0; o < ppd->groups[g].num_options; o++) {
                    ovk::PpdOption* opt = ppd->groups[g].options + o;
                    for (int c = 0; c < opt->num_choices; c++, marks++)
                        benchmark::DoNotOptimize(ovk::ppdMarkOption(ppd, opt->keyword, opt->choices[c].choice, 0));
                }
    }
    // marks has run on over all the iterations, so it is already the total and is not multiplied
    // by their number.
    state.SetItemsProcessed(marks);
    for (ovk::PpdFile* ppd : files)
        ovk::ppdClose(ppd);
}

void cups_mark_every_choice(benchmark::State& state)
{
    std::vector<ppd_file_t*> files;
    for (const std::string& f : sample)
        if (ppd_file_t* ppd = ::ppdOpenFile(f.c_str()))
            files.push_back(ppd);
    int64_t marks = 0;
    for (auto _ : state) {
        for (ppd_file_t* ppd : files)
            for (int g = 0; g < ppd->num_groups; g++)
                for (int o = 0; o < ppd->groups[g].num_options; o++) {
                    // Only the options held directly by a group are walked, not those of its
                    // subgroups; the engine's loop takes the same path, which keeps the two rates
                    // comparable.
                    ppd_option_t* opt = ppd->groups[g].options + o;
                    for (int c = 0; c < opt->num_choices; c++, marks++)
                        benchmark::DoNotOptimize(::ppdMarkOption(ppd, opt->keyword, opt->choices[c].choice));
                }
    }
    state.SetItemsProcessed(marks);
    for (ppd_file_t* ppd : files)
        ::ppdClose(ppd);
}

// A PPD of n options with two choices each, its defaults, orders and a
// constraint per option (the cost of opening it must grow with n, no more).
std::string many_options_ppd(int n)
{
    std::string path = std::string(OVK_BUILD_DIR) + "/bench/many-options-" + std::to_string(n) + ".ppd";
    // A file left by an earlier call is used as it is, so both benchmarks and repeated runs share
    // one file per n. After a change to the text written below, the old files must be deleted for
    // it to take effect.
    if (FILE* f = fopen(path.c_str(), "r")) {
        fclose(f);
        return path;
    }
    FILE* f = fopen(path.c_str(), "w");
    if (!f)
        return "";
    fprintf(f, "*PPD-Adobe: \"4.3\"\n*NickName: \"Many options\"\n*OpenGroup: Many/Many options\n");
    // Option i is constrained against option i + 1, so the constraints form a chain and their
    // number grows with n: choice B of Opt0 conflicts with choice B of Opt1. All the options share
    // the order value 10, so the order alone does not tell them apart.
    for (int i = 0; i < n; i++)
        fprintf(f,
                "*OpenUI *Opt%d/Option %d: PickOne\n*OrderDependency: 10 AnySetup *Opt%d\n*DefaultOpt%d: A\n"
                "*Opt%d A/Choice A: \"a\"\n*Opt%d B/Choice B: \"b\"\n*CloseUI: *Opt%d\n"
                "*UIConstraints: *Opt%d B *Opt%d B\n",
                i, i, i, i, i, i, i, i, i + 1);
    fprintf(f, "*CloseGroup: Many\n");
    fclose(f);
    return path;
}

void engine_open_many_options(benchmark::State& state)
{
    // Made before the timed loop, so writing the file is not part of the measured time.
    std::string path = many_options_ppd(int(state.range(0)));
    for (auto _ : state) {
        ovk::PpdFile* ppd = ovk::ppdOpenFile(path.c_str());
        if (!ppd)
            state.SkipWithError("the PPD was not read");
        ovk::ppdClose(ppd);
    }
    // Hands n to Complexity(), which fits the times of the different sizes to a growth curve.
    state.SetComplexityN(state.range(0));
}

void cups_open_many_options(benchmark::State& state)
{
    std::string path = many_options_ppd(int(state.range(0)));
    for (auto _ : state) {
        ppd_file_t* ppd = ::ppdOpenFile(path.c_str());
        if (!ppd)
            state.SkipWithError("the PPD was not read");
        ::ppdClose(ppd);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

// Range gives both ends and the powers of the multiplier between them, so n takes the values
// 10000, 16384, 32768 and 40000.
BENCHMARK(engine_open_many_options)->RangeMultiplier(2)->Range(10000, 40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(cups_open_many_options)->RangeMultiplier(2)->Range(10000, 40000)->Unit(benchmark::kMillisecond)->Complexity();
BENCHMARK(engine_open_mark)->Unit(benchmark::kMillisecond);
BENCHMARK(cups_open_mark)->Unit(benchmark::kMillisecond);
BENCHMARK(engine_mark_every_choice)->Unit(benchmark::kMillisecond);
BENCHMARK(cups_mark_every_choice)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::string reason;
    // Must come before the benchmarks run, as they read the global sample; an empty sample ends
    // the program with the reason instead of timing nothing.
    sample = ovk_test::ppd_sample(&reason);
    if (sample.empty()) {
        fprintf(stderr, "ERROR: %s\n", reason.c_str());
        return 1;
    }
    printf("PPD sample: %zu files\n", sample.size());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
