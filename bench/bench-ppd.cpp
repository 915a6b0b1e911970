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

std::vector<std::string> sample;

void engine_open_mark(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& f : sample) {
            ovk::PpdFile* ppd = ovk::ppdOpenFile(f.c_str());
            ovk::ppdMarkDefaults(ppd);
            benchmark::DoNotOptimize(ppd);
            ovk::ppdClose(ppd);
        }
    }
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
    std::vector<ovk::PpdFile*> files;
    for (const std::string& f : sample)
        if (ovk::PpdFile* ppd = ovk::ppdOpenFile(f.c_str()))
            files.push_back(ppd);
    int64_t marks = 0;
    for (auto _ : state) {
        for (ovk::PpdFile* ppd : files)
            for (int g = 0; g < ppd->num_groups; g++)
                for (int o = 0; o < ppd->groups[g].num_options; o++) {
                    ovk::PpdOption* opt = ppd->groups[g].options + o;
                    for (int c = 0; c < opt->num_choices; c++, marks++)
                        benchmark::DoNotOptimize(ovk::ppdMarkOption(ppd, opt->keyword, opt->choices[c].choice, 0));
                }
    }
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
                    ppd_option_t* opt = ppd->groups[g].options + o;
                    for (int c = 0; c < opt->num_choices; c++, marks++)
                        benchmark::DoNotOptimize(::ppdMarkOption(ppd, opt->keyword, opt->choices[c].choice));
                }
    }
    state.SetItemsProcessed(marks);
    for (ppd_file_t* ppd : files)
        ::ppdClose(ppd);
}

}  // namespace

BENCHMARK(engine_open_mark)->Unit(benchmark::kMillisecond);
BENCHMARK(cups_open_mark)->Unit(benchmark::kMillisecond);
BENCHMARK(engine_mark_every_choice)->Unit(benchmark::kMillisecond);
BENCHMARK(cups_mark_every_choice)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    std::string reason;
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
