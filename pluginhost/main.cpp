// TenvolPluginHost64 / TenvolPluginHost32: runs plug-ins for an engine in host mode, or one of the
// tool actions on plug-in libraries.
#include "pluginhost/PluginHostActions.h"
#include "pluginhost/RemotePluginHostProxyHandler.h"

#include "base/core/CurrentProcess.h"
#include "base/core/Exception.h"
#include "base/core/FileSystem.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>

using base::core::SmartPtr;
using base::core::String;

namespace {

constexpr std::int32_t failure = -1;

void printLine(const char* text)
{
    base::core::standardOutput->writeLine(String::fromUtf8(text));
}

void printUsage()
{
    for (const char* line :
         {"", "Usage:", "  plugin-host <action> <vstpath>", "",
          "  <action>  is one of list|info|info-file|test|test-local|host", "  <vstpath> is either ...",
          "  ... the path to a VST directory for the action debug and list.",
          "  ... the path to a VST file for the actions info and host.", "",
          "Examples:", "  plugin-host debug /path/to/vstdir", "  plugin-host list /path/to/vstdir",
          "  plugin-host info /path/to/vstfile",
          "  plugin-host info-file /path/to/info-file /path/to/vstfile",
          "  plugin-host host inputpipe outputpipe", ""})
        printLine(line);
}

// A decimal number as the command line gives it: optional white space, an optional sign, then
// digits up to the first other character; no digits give 0, and a number past the 32-bit range
// its nearest end.
std::int32_t decimalArgument(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text)))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    std::int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = std::min<std::int64_t>(value * 10 + (*text - '0'), std::int64_t(INT_MAX) + 1);
    value = negative ? -value : value;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

void reportException(const String& message)
{
    base::core::StringBuilder line("Exception throw: ");
    line << message;
    base::core::standardOutput->writeLine(line);
}

// Serves the engine that started this program until it shuts the host down or goes away.
int runHostMode(char** argv)
{
    const std::int32_t sampleRate = decimalArgument(argv[2]);
    const std::int32_t blockSize = decimalArgument(argv[3]);
    const std::int32_t connectionNumber = decimalArgument(argv[4]);
    const std::int32_t workerCount = decimalArgument(argv[5]);
    // No host can serve a rate, block, connection or worker count of 0 or less.
    if (sampleRate <= 0 || blockSize <= 0 || connectionNumber <= 0 || workerCount <= 0) {
        printUsage();
        return failure;
    }
    // This thread is the host thread for the life of the process.
    auto host = SmartPtr<pluginhost::PluginHost>::fromNew(new pluginhost::PluginHost(sampleRate, blockSize));
    SmartPtr<pluginhost::RemotePluginHostProxyHandler> handler;
    try {
        handler = SmartPtr<pluginhost::RemotePluginHostProxyHandler>::fromNew(
            new pluginhost::RemotePluginHostProxyHandler(host, base::core::parentProcessId(),
                                                         connectionNumber, workerCount));
        handler->start();
    } catch (const base::core::Exception& e) {
        reportException(e.getMessage());
        pluginhost::endProcessAtOnce(failure);
    }
    try {
        host->runMessageLoop();
    } catch (const base::core::Exception& e) {
        reportException(e.getMessage());
        pluginhost::endProcessAtOnce(failure);
    } catch (...) {
        pluginhost::endProcessAtOnce(failure);
    }
    // The loop ends through the shut-down request, which has stopped the handler's threads; the
    // requests still waiting hold the handler and are let go unrun.
    handler->shutdown();
    while (host->actionRing().pop()) {
    }
    handler.reset();
    host.reset();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        printUsage();
        return failure;
    }
    const String action = String::fromUtf8(argv[1]);
    if (action.compareToUtf8("host") == 0 && argc == 6)
        return runHostMode(argv);

    const String rawPath = String::fromUtf8(argv[argc - 1]);
    const String path = base::core::FileSystem::fromNativePath(rawPath);
    const auto& files = base::core::LocalFileSystem::instance();
    if (!files.exists(path)) {
        printLine("Error: file does not exists.");
        printUsage();
        return failure;
    }
    // The exit code counts the failed libraries, up to what an exit code holds.
    if (action.compareToUtf8("test") == 0)
        return std::min(pluginhost::testPluginSandboxed(path), 255);
    if (action.compareToUtf8("test-local") == 0)
        return std::min(pluginhost::testPluginLocal(path), 255);
    if (action.compareToUtf8("list") == 0) {
        pluginhost::listPlugins(path);
        return 0;
    }
    if (action.compareToUtf8("info") == 0)
        pluginhost::printPluginInfo(rawPath, files.toNativePath(path), *base::core::standardOutput);
    if (action.compareToUtf8("info-file") == 0) {
        // With three entries the output file would be the library itself: never open it for writing.
        if (argc < 4) {
            printLine("plugin-host: info-file needs an output file and a plug-in file.");
            printUsage();
            return failure;
        }
        SmartPtr<base::core::OutputStream> out;
        try {
            out = files.openForWriting(base::core::FileSystem::fromNativePath(String::fromUtf8(argv[2])));
        } catch (const base::core::Exception& e) {
            reportException(e.getMessage());
            return failure;
        }
        pluginhost::printPluginInfo(rawPath, files.toNativePath(path), *out);
    }
    printLine("plugin-host: unknown action; allowed values are [debug|list|info|host].");
    printUsage();
    pluginhost::endProcessAtOnce(failure);
}
