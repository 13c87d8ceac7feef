#pragma once

#include "base/core/FileSystem.h"

namespace base::core {

// The file system of the local disks: the only FileSystem. Stateless, so any thread may use it at
// any time; operations on the same paths are ordered only by the system.
class LocalFileSystem final : public FileSystem
{
public:
    // The process-wide object: it exists from its first use to the end of the process and holds a
    // reference of its own, so a SmartPtr to it never deletes it.
    static LocalFileSystem& instance();

    void listDirectory(const String& path, std::vector<String>& names) const override;
    std::vector<String> listDirectory(const String& path) const override;
    std::vector<String> listDirectoryPaths(const String& path) const override;
    void listDirectoryPaths(const String& path, std::vector<String>& paths) const override;
    bool exists(const String& path) const override;
    bool isFile(const String& path) const override;
    void deleteFile(const String& path) const override;
    std::int64_t fileSize(const String& path) const override;
    bool isDirectory(const String& path) const override;
    void createDirectory(const String& path) const override;
    void createDirectories(const String& path) const override;
    void deleteDirectory(const String& path) const override;
    // "/" before the first element, "/" between the elements: "home/a/b" gives /home/a/b; a
    // trailing "/" is dropped, "//" gives an empty element; the empty path stays empty.
    String toNativePath(const String& path) const override;
    SmartPtr<InputStream> openForReading(const String& path,
                                         const TextEncoding* encoding = nullptr) const override;
    SmartPtr<OutputStream> openForWriting(const String& path,
                                          const TextEncoding* encoding = nullptr) const override;
    void writeTextFile(const String& path, const String& text,
                       const TextEncoding* encoding = nullptr) const override;

private:
    LocalFileSystem() = default;
};

} // namespace base::core
