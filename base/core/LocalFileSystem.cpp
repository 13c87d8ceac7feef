/*
 * Builds the larger file operations, such as listing with full paths, creating a chain of
 * directories and writing a whole text, out of the single-step ones. Paths stay in the portable
 * form until a stream is opened, when toNativePath converts them. Streams for writing are handed
 * out behind a buffer.
 */
#include "base/core/LocalFileSystem.h"

#include "base/core/BufferedOutputStream.h"
#include "base/core/FileInputStream.h"
#include "base/core/FileOutputStream.h"
#include "base/core/Path.h"

namespace base::core {

namespace {

// Files are written through a buffer of this many bytes.
constexpr std::uint64_t writeBufferSize = 1024;

} // namespace

LocalFileSystem& LocalFileSystem::instance()
{
    // Never destroyed, and holding a reference of its own, so no release ever deletes it.
    static SmartPtr<LocalFileSystem>* const keeper = new SmartPtr<LocalFileSystem>(new LocalFileSystem);
    return **keeper;
}

std::vector<String> LocalFileSystem::listDirectory(const String& path) const
{
    std::vector<String> names;
    listDirectory(path, names);
    return names;
}

std::vector<String> LocalFileSystem::listDirectoryPaths(const String& path) const
{
    std::vector<String> paths;
    listDirectoryPaths(path, paths);
    return paths;
}

// Appends to paths without clearing it, so entries from earlier calls stay.
void LocalFileSystem::listDirectoryPaths(const String& path, std::vector<String>& paths) const
{
    std::vector<String> names;
    listDirectory(path, names);
    for (const String& name : names)
        paths.push_back(appendPath(path, name));
}

void LocalFileSystem::createDirectories(const String& path) const
{
    if (path.isEmpty() || isDirectory(path))
        return;
    // Parents come first, until an existing directory or the empty path ends the recursion. With
    // only "a" present, "a/b/c" creates "a/b" and then "a/b/c".
    createDirectories(parentPath(path));
    createDirectory(path);
}

SmartPtr<InputStream> LocalFileSystem::openForReading(const String& path, const TextEncoding* encoding) const
{
    return FileInputStream::create(toNativePath(path), encoding);
}

SmartPtr<OutputStream> LocalFileSystem::openForWriting(const String& path, const TextEncoding* encoding) const
{
    SmartPtr<FileOutputStream> file(new FileOutputStream(toNativePath(path), encoding));
    // Opened here rather than at the first write, before the buffer is put around it.
    file->open();
    return SmartPtr<OutputStream>(new BufferedOutputStream(file, writeBufferSize));
}

void LocalFileSystem::writeTextFile(const String& path, const String& text,
                                    const TextEncoding* encoding) const
{
    SmartPtr<OutputStream> stream = openForWriting(path, encoding);
    stream->writeCharacters(text);
    stream->close();
}

} // namespace base::core
