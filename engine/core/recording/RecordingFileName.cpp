/*
 * Builds the path of a recording from its project folder, base name and number, and makes the
 * folder the file will sit in. Naming is pure text work that checks its parts before joining them
 * and never touches the disk; the folder step is separate and works on a finished path.
 */
#include "engine/core/recording/RecordingFileName.h"

#include "base/core/FileSystem.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/String.h"

namespace engine {

namespace {
bool hasControlCharacter(std::string_view text)
{
    for (const char c : text) {
        // Plain char may be signed, so a UTF-8 byte such as 0xC3 would compare as negative and
        // count as a control character without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::optional<std::string> refuse(std::string* why, const char* reason)
{
    if (why)
        *why = reason;
    return std::nullopt;
}
} // namespace

std::optional<std::string> makeRecordingFileName(std::string_view projectDirectory, std::string_view baseName,
                                                 std::int32_t number, std::string* why)
{
    if (projectDirectory.empty())
        return refuse(why, "the document has no project folder");
    if (hasControlCharacter(projectDirectory))
        return refuse(why, "the project folder holds a control character");
    // The ".." is searched for anywhere, so "a..b" is refused as well as "../a", while "a.b"
    // passes.
    if (baseName.empty() || baseName.find('/') != std::string_view::npos ||
        baseName.find("..") != std::string_view::npos || hasControlCharacter(baseName))
        return refuse(why, "the base name is empty or holds \"/\", \"..\" or a control character");
    std::string path(projectDirectory);
    path += "/recordings/";
    path += baseName;
    path += '-';
    path += std::to_string(number);
    path += ".wav";
    return path;
}

void ensureParentFolder(const std::string& path)
{
    // "P/recordings/Audio-1.wav" has its last slash at 12, giving the folder "P/recordings". A
    // path without a slash, or with its only slash at 0, names no folder that would need making.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return;
    const base::core::FileSystem& files = base::core::LocalFileSystem::instance();
    const base::core::String folder =
        base::core::FileSystem::fromNativePath(base::core::String::fromUtf8(path.substr(0, slash).c_str()));
    if (files.isDirectory(folder))
        return;
    files.createDirectories(folder);
    files.createDirectory(folder);
}

} // namespace engine
