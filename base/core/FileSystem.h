#pragma once

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>
#include <vector>

namespace base::core {

class TextEncoding;

// The one interface through which the system reaches files and folders. Every operation takes
// portable paths: the native absolute path without its leading "/" ("home/a/b" for /home/a/b).
// Encodings are plain pointers, null meaning UTF-8. Failures are IOExceptions whose message names
// the native path and ends with the system's text.
class FileSystem : public Object
{
public:
    // The names (not paths) of the folder's entries, files and folders alike, never "." or "..",
    // in the order the system gives them; appended to `names`. A folder that cannot be read adds
    // nothing.
    virtual void listDirectory(const String& path, std::vector<String>& names) const = 0;
    virtual std::vector<String> listDirectory(const String& path) const = 0;
    // The portable paths of the folder's entries (appendPath of path and each name).
    virtual std::vector<String> listDirectoryPaths(const String& path) const = 0;
    virtual void listDirectoryPaths(const String& path, std::vector<String>& paths) const = 0;
    // Never throw: anything the system refuses answers false.
    virtual bool exists(const String& path) const = 0;
    virtual bool isFile(const String& path) const = 0;
    // A file, not a folder.
    virtual void deleteFile(const String& path) const = 0;
    // Bytes; 0 for a folder.
    virtual std::int64_t fileSize(const String& path) const = 0;
    virtual bool isDirectory(const String& path) const = 0;
    // Succeeds when the folder exists already.
    virtual void createDirectory(const String& path) const = 0;
    // Creates the missing ancestors first; stops at the first folder that cannot be created,
    // keeping those it made.
    virtual void createDirectories(const String& path) const = 0;
    // An empty folder.
    virtual void deleteDirectory(const String& path) const = 0;
    virtual String toNativePath(const String& path) const = 0;
    // An unbuffered stream at the start of the file.
    virtual SmartPtr<InputStream> openForReading(const String& path,
                                                 const TextEncoding* encoding = nullptr) const = 0;
    // A new or emptied file behind a 1024-byte buffer; close it to write out the buffer.
    virtual SmartPtr<OutputStream> openForWriting(const String& path,
                                                  const TextEncoding* encoding = nullptr) const = 0;
    // The file then holds exactly the text in that encoding.
    virtual void writeTextFile(const String& path, const String& text,
                               const TextEncoding* encoding = nullptr) const = 0;

    // The portable form of a native path: the native path without its leading "/".
    static String fromNativePath(const String& nativePath);
};

} // namespace base::core
