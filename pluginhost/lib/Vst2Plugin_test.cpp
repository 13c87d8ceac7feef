/*
 * Checks how loading a plug-in library fails and succeeds, using prepared test libraries and one
 * hand-made ELF file. loadFailure turns a load into text, so the failure cases compare whole
 * messages, path included. The success cases look at the state left after load(), and the last
 * test repeats a failed load on the same object.
 */
#include "pluginhost/lib/Vst2Plugin.h"

#include "pluginhost/lib/PluginException.h"

#include "base/core/ElfHeader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace pluginhost {
namespace {

const std::string dir = TENVOL_TESTPLUGIN_DIR;

// A library of the other word size: the system's C math library for the other processor.
#if defined(__i386__)
const char* otherArchitectureLibrary = "/lib/x86_64-linux-gnu/libm.so.6";
#else
const char* otherArchitectureLibrary = "/usr/lib32/libm.so.6";
#endif

// Returns the exception's message, or "loaded" when nothing was thrown, so an unexpected success
// shows up as a text mismatch in the caller.
std::string loadFailure(const std::string& path)
{
    Vst2Plugin plugin(path.c_str(), nullptr);
    try {
        plugin.load();
    } catch (const PluginException& e) {
        EXPECT_FALSE(plugin.isLoaded());
        return e.getMessage().toUtf8();
    }
    return "loaded";
}

TEST(Vst2Plugin, LoadErrorsNameThePath)
{
    const std::string text = dir + "/tvt-text.so";
    const std::string missing = dir + "/tvt-missing.so";
    const std::string noEntry = dir + "/tvt-noentry.so";
    // Needs that library to be installed: a path without a file gives the ImageLoad message
    // instead, as the missing case below shows.
    EXPECT_EQ(loadFailure(otherArchitectureLibrary),
              std::string("Wrong architecture for VST plug-in ") + otherArchitectureLibrary);
    EXPECT_EQ(loadFailure(text), "ImageLoad for VST plug-in " + text + " failed.");
    EXPECT_EQ(loadFailure(missing), "ImageLoad for VST plug-in " + missing + " failed.");
    EXPECT_EQ(loadFailure(noEntry), "Couldn't find main function for VST plug-in " + noEntry);

    // An ELF header for this program's machine in front of nothing: refused before the loader maps it.
    const std::string truncated =
        (std::filesystem::temp_directory_path() / ("tenvol-truncated-" + std::to_string(getpid()) + ".so"))
            .string();
    {
        // Sized for the 64-bit header; the 32-bit one takes 52 bytes. After the magic come word
        // size, little-endian order and version; the program header count stays zero.
        unsigned char header[64] = {0x7f, 'E', 'L', 'F', sizeof(void*) == 8 ? 2 : 1, 1, 1};
        header[16] = 3; // a shared object
        header[18] = static_cast<unsigned char>(base::core::ElfHeader::runningMachine());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // loadFailure opens it.
        std::ofstream(truncated, std::ios::binary)
            .write(reinterpret_cast<const char*>(header), sizeof header);
    }
    const std::string message = loadFailure(truncated);
    EXPECT_EQ(message, "ImageLoad for VST plug-in " + truncated + " failed: it has no program headers.");
    std::filesystem::remove(truncated);
}

TEST(Vst2Plugin, FindsVstPluginMainElseMain)
{
    for (const char* name : {"tvt-gain.so", "tvt-chunk.so"}) {
        Vst2Plugin plugin((dir + "/" + name).c_str(), nullptr);
        plugin.load();
        EXPECT_TRUE(plugin.isLoaded()) << name;
        EXPECT_NE(plugin.getEntryPoint(), nullptr) << name;
        EXPECT_EQ(plugin.getPath().toUtf8(), dir + "/" + name);
    }
}

TEST(Vst2Plugin, AFailedLoadCanBeRepeated)
{
    Vst2Plugin plugin((dir + "/tvt-noentry.so").c_str(), nullptr);
    EXPECT_THROW(plugin.load(), PluginException);
    EXPECT_THROW(plugin.load(), PluginException);
    EXPECT_FALSE(plugin.isLoaded());
}

} // namespace
} // namespace pluginhost
