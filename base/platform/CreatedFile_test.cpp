// Replacing a file leaves no side file behind: side files of writers that have ended beside the
// path are removed when the next writer needs one; those of running processes and foreign entries
// stay.
#include "base/core/CreatedFile.h"

#include "base/core/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended.
int endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

std::string tagged(int pid)
{
    return base::core::ownerTag(pid).toUtf8();
}

TEST(CreatedFile, ReplacingAFileRemovesSideFilesThatEndedWritersLeft)
{
    const fs::path folder = fs::path(::testing::TempDir()) / ("created-file-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path target = folder / "mix.wav";
    std::ofstream(target) << "old";
    const std::string dead = tagged(endedProcess());
    const fs::path ended = folder / ("mix.wav.part-" + dead + "-0");
    const fs::path running = folder / ("mix.wav.part-" + tagged(::getppid()) + "-0");
    const fs::path untagged = folder / "mix.wav.part-12-0";
    const fs::path otherTarget = folder / ("stem.wav.part-" + dead + "-0");
    const fs::path endedFolder = folder / ("mix.wav.part-" + dead + "-1");
    for (const fs::path& side : {ended, running, untagged, otherTarget})
        std::ofstream(side) << "left";
    fs::create_directory(endedFolder);

    base::core::CreatedFile file;
    file.open(base::core::String::fromUtf8(target.c_str()));
    file.writeAt(0, "new", 3);
    file.commit();

    EXPECT_FALSE(fs::exists(ended));
    for (const fs::path& kept : {running, untagged, otherTarget, endedFolder})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    std::ifstream in(target);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "new");
    // The file it wrote beside the target went with the commit.
    std::size_t sideFiles = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        sideFiles += entry.path().filename().string().rfind("mix.wav.part-" + tagged(::getpid()), 0) == 0;
    EXPECT_EQ(sideFiles, 0u);
    fs::remove_all(folder);
}

} // namespace
