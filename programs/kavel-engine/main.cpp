// kavel-engine: the engine process of the application.
//
//   kavel-engine [PORT [MIDI-SERVICE-ID [HOST]]]
//
// Connects to the application's service server at HOST:PORT (the local host, 1234 and then 1235
// when no port is given), serves the MIDI service on the first connection and the engine
// configuration on the second, and runs the configured document until the application closes
// the configuration connection (exit code 0). A failed start ends with exit code 1; a document
// connection ended by bytes that break the protocol, with exit code 2. In the test and sanitizer
// builds a slice thread that allocates, frees or waits on a lock ends the program with exit code
// 70, after a line naming the call and its stack.
#include "programs/kavel-engine/EngineProcess.h"

#include "base/core/ThreadHeap.h"

#ifdef KAVEL_SLICE_TRAP
#include "engine/core/testsupport/SliceTrap.h"
#endif

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::puts("usage: kavel-engine [PORT [MIDI-SERVICE-ID [HOST]]]\n"
                  "The engine process of the application: connects to the application's service server at\n"
                  "HOST:PORT (the local host, 1234 and then 1235 when no port is given), serves the MIDI\n"
                  "service on the first connection and the engine configuration on the second, and runs the\n"
                  "configured document until the application closes the configuration connection.");
        return 0;
    }
#ifdef KAVEL_SLICE_TRAP
    engine::testsupport::installSliceTrap();
#endif
    // A document's read and its nodes fill the heaps of their threads, which offer them huge pages.
    base::core::keepLargeBlocksInHeaps();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    kvl::kavel_engine::EngineProcess process;
    return process.run(arguments);
}
