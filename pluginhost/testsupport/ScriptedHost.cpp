// A stand-in plug-in host for the engine side's tests of a broken host: started by the remote
// proxy with the host-mode arguments, it opens the engine's pipes as the host program does, writes
// the bytes of TENVOL_SCRIPTED_HOST_BYTES (hexadecimal, two digits a byte) on "async-replies" once
// the first request has arrived on "main", then reads "main" until the engine closes it.
#include "pluginhost/lib/PluginHostNames.h"

#include "base/core/CurrentProcess.h"
#include "base/core/Exception.h"
#include "base/core/NamedPipe.h"

#include <cstdlib>
#include <string>
#include <vector>

using base::core::String;

int main(int argc, char** argv)
{
    if (argc != 6)
        return 2;
    const std::int32_t engine = base::core::parentProcessId();
    const std::int32_t connection = std::atoi(argv[4]);
    const std::int32_t workers = std::atoi(argv[5]);
    try {
        auto name = [&](const String& channel) {
            return pluginhost::pluginPipeName(engine, connection, channel);
        };
        auto mainPipe = base::core::NamedPipe::openClient(name(String("main")), true);
        auto asyncPipe = base::core::NamedPipe::openClient(name(String("async-replies")), false);
        std::vector<base::core::SmartPtr<base::core::NamedPipe>> workerPipes;
        for (std::int32_t i = 0; i < workers; ++i)
            workerPipes.push_back(
                base::core::NamedPipe::openClient(name(pluginhost::workerChannel(i)), true));

        std::vector<std::uint8_t> bytes;
        const char* hex = std::getenv("TENVOL_SCRIPTED_HOST_BYTES");
        for (std::size_t i = 0; hex && hex[i] && hex[i + 1]; i += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
        mainPipe->getInputStream()->readByte();
        asyncPipe->getOutputStream()->write(bytes.data(), bytes.size());
        asyncPipe->getOutputStream()->flush();
        for (;;)
            mainPipe->getInputStream()->readByte();
    } catch (const base::core::Exception&) {
        return 0;
    }
}
