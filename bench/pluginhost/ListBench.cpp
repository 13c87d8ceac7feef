// "list" of the plug-in host program over the folders of Debian's VST packages against
// `find <folder> -name '*.so'` on the same folders: each iteration starts the program, which walks
// the folders and prints every library path (to /dev/null), and waits for it to end. The walk is
// the same work for both; the difference is the program's start and its per-entry cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// One call of the program per folder the packages install their VST libraries into, as "list"
// takes one path; find is called the same way.
std::string perFolder(const std::string& before, const std::string& after)
{
    std::string command = "true";
    for (const char* folder : {"/usr/lib/vst", "/usr/lib/lxvst"})
        if (std::filesystem::is_directory(folder))
            command += " && " + before + folder + after + " >/dev/null";
    return command;
}

void runCommand(benchmark::State& state, const std::string& command)
{
    if (command == "true") {
        state.SkipWithError("no VST folder is installed");
        return;
    }
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError(command.c_str());
            return;
        }
}

void BM_hostList(benchmark::State& state)
{
    runCommand(state, perFolder(TENVOL_PLUGIN_HOST " list ", ""));
}

void BM_findSo(benchmark::State& state)
{
    runCommand(state, perFolder("find ", " -name '*.so'"));
}

BENCHMARK(BM_hostList)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_findSo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
