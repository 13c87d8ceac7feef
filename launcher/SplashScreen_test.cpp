// The splash image under a virtual X server of the test's own: the image of the display's DPI,
// shown by the runtime's splash-screen library while the application starts.
#include "launcher/testsupport/Installation.h"

#include <array>
#include <cstdio>
#include <zlib.h>

namespace launcher {
namespace {

namespace fs = std::filesystem;
using testsupport::Installation;
using testsupport::Runtime;

// A grey PNG of the size: 8-bit RGB rows in one stored deflate stream.
std::string png(std::uint32_t width, std::uint32_t height)
{
    auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        const auto crc =
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        return be32(static_cast<std::uint32_t>(data.size())) + body + be32(static_cast<std::uint32_t>(crc));
    };
    std::string rows;
    for (std::uint32_t y = 0; y < height; ++y)
        rows += '\0' + std::string(width * 3, '\x80');
    std::string compressed(compressBound(static_cast<uLong>(rows.size())), '\0');
    uLongf length = compressed.size();
    compress(reinterpret_cast<Bytef*>(compressed.data()), &length,
             reinterpret_cast<const Bytef*>(rows.data()), static_cast<uLong>(rows.size()));
    compressed.resize(length);
    const std::string header = be32(width) + be32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", compressed) +
           chunk("IEND", "");
}

// Xvfb on a display number it picks itself, ended with the object. It keeps its resources when
// the last client leaves (-noreset), so that those xrdb sets stay.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        int ends[2];
        if (pipe(ends) != 0)
            return;
        const std::string fd = std::to_string(ends[1]);
        const char* argv[] = {"Xvfb",       "-displayfd", fd.c_str(), "-screen",  "0",
                              "640x480x24", "-nolisten",  "tcp",      "-noreset", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = 0;
        close(ends[1]);
        char text[16] = {};
        const ssize_t count = pid_ ? read(ends[0], text, sizeof text - 1) : 0;
        close(ends[0]);
        if (count > 0)
            name_ = ":" + std::to_string(std::atoi(text));
    }
    ~VirtualDisplay()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; } // empty when Xvfb did not start

    // The output of an X client run against this display.
    std::string run(const std::string& command) const
    {
        std::string output;
        if (FILE* pipe = popen(("DISPLAY=" + name_ + " " + command + " 2>&1").c_str(), "r")) {
            std::array<char, 4096> buffer;
            for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
                output.append(buffer.data(), n);
            pclose(pipe);
        }
        return output;
    }

    bool hasWindowOfSize(const std::string& size) const
    {
        return run("xwininfo -root -tree").find(" " + size + "+") != std::string::npos;
    }

private:
    pid_t pid_ = 0;
    std::string name_;
};

TEST(LauncherSplash, TheImageOfTheDisplaysDpiIsShown)
{
    const struct
    {
        const char* name;
        Runtime runtime;
        const char* resources; // X resources of the display
        const char* shown;     // the splash window's size; nullptr: none
    } cases[] = {
        {"At144Dpi", Runtime::Linked, "Xft.dpi: 144\n", "150x90"},
        {"WithoutDpiSetting96", Runtime::Linked, "", "100x60"},
        {"NoSplashLibrary", Runtime::LibjvmOnly, "Xft.dpi: 144\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualDisplay display;
        ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
        Installation installation(c.runtime);
        const fs::path resources = installation.root() / "resources.txt";
        std::ofstream(resources) << c.resources;
        display.run("xrdb -nocpp -load '" + resources.string() + "'");
        fs::create_directories(installation.directory() / "resources");
        std::ofstream(installation.directory() / "resources/splash@96.png", std::ios::binary) << png(100, 60);
        std::ofstream(installation.directory() / "resources/splash@144.png", std::ios::binary)
            << png(150, 90);

        const fs::path release = installation.root() / "release";
        const pid_t pid = installation.start({}, {{"DISPLAY", display.name()},
                                                  {"KAVEL_STUB_MODE", "wait"},
                                                  {"KAVEL_STUB_RELEASE", release.string()}});
        // The splash is up before the main class runs; give its thread the time to draw.
        EXPECT_TRUE(testsupport::waitFor([&] { return fs::exists(installation.stubRecord()); }));
        if (c.shown) {
            EXPECT_TRUE(testsupport::waitFor([&] { return display.hasWindowOfSize(c.shown); }))
                << display.run("xwininfo -root -tree");
        } else {
            EXPECT_FALSE(display.hasWindowOfSize("150x90") || display.hasWindowOfSize("100x60"));
        }
        std::ofstream(release.string()) << "go";
        const testsupport::Run run = installation.finish(pid);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_TRUE(run.dialogs.empty());
    }
}

} // namespace
} // namespace launcher
