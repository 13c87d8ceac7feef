#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <string>

namespace base::core {

// A file that this process writes from nothing, at positions it chooses (a header rewritten at the
// end). It never writes through what it did not create: open makes the file new, never follows a
// symbolic link and never opens a device, pipe or folder. A regular file already at the path is
// replaced only at commit: until then the data goes to a new file beside it,
// "<path>.part-pid<N>-<n>" (this process's owner tag), so that a failure leaves the old file as it
// was; such side files that a process which has ended left beside the path are removed when the
// next one is needed. discard removes only the file this object made, and only while
// that file is still the one at its path.
//
// One thread at a time. Constructed closed; destroying an open file discards it.
class CreatedFile
{
public:
    CreatedFile() noexcept = default;
    CreatedFile(const CreatedFile&) = delete;
    CreatedFile& operator=(const CreatedFile&) = delete;
    ~CreatedFile();

    // Creates the file at nativePath (closing and discarding one open before). IOException
    // "Could not create file " + the path in double quotes + ": " + the reason, where the reason
    // for something other than a regular file is "not a regular file".
    void open(const String& nativePath);
    // Writes every byte at offset. IOException "Could not write " + quoted path + ": " + reason.
    void writeAt(std::uint64_t offset, const void* bytes, std::uint64_t count);
    // Writes what the disk takes of count bytes at offset and answers how many that was; the file
    // stays open when it is fewer (a full disk), and failureText() then says why.
    std::uint64_t writeAtMost(std::uint64_t offset, const void* bytes, std::uint64_t count) noexcept;
    // "Could not write " + the quoted path + ": " + the reason of the last short writeAtMost.
    String failureText() const;
    // Closes the file and puts it at its path, in place of the regular file that was there.
    // IOException "Could not write ..." when that fails; the file is then discarded.
    void commit();
    // Closes the file if it is open and removes what this object created. Never throws.
    void discard() noexcept;

    bool isOpen() const noexcept { return descriptor_ >= 0; }

private:
    [[noreturn]] void fail(const char* what, const std::string& reason);

    int descriptor_ = -1;
    std::string path_;    // where the file ends up
    std::string written_; // the file being written: path_, or a new file beside it
    std::string failure_; // why the last writeAtMost stopped short
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
};

} // namespace base::core
