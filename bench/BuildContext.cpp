// Every benchmark program states the build type it was built in, beside the machine's details
// that Google Benchmark prints itself. The signal kernels carry their own -O3 in every build type
// (signal/CMakeLists.txt); everything else follows the build type.
#include <benchmark/benchmark.h>

namespace {

const int stated = [] {
    benchmark::AddCustomContext("build_type", TENVOL_BUILD_TYPE);
    return 0;
}();

} // namespace
