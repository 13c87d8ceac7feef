/*
 * Serves blocking reads and writes at position_, with type_ choosing the object behind them:
 * existing_ for read and read-write, created_ for write. Transfers advance position_ by the bytes
 * that really moved, while seek changes only the number. A written file must end with commit,
 * because close discards it, and both the destructor and the next open call close.
 */
#include "engine/core/files/File.h"

#include "base/core/Exception.h"
#include "base/core/LastError.h"

#include <limits>
#include <string>

namespace engine {

File::~File()
{
    close();
}

void File::open(const base::core::String& path, Type type)
{
    // From here type_ is typeClosed until the last line of the method, so an open that throws
    // leaves the object closed, although path_ already names the new file.
    close();
    path_ = path;
    position_ = 0;
    size_ = 0;
    if (type == typeWrite) {
        created_.open(path);
    } else if (type != typeRead && type != typeReadWrite) {
        throw base::core::IOException(base::core::String("Invalid File mode"));
    } else if (!existing_.open(path, type == typeReadWrite) || (size_ = existing_.size()) < 0) {
        existing_.close();
        size_ = 0;
        throw base::core::IOException(
            base::core::String::fromUtf8(("Could not open File: " + path.toUtf8()).c_str()));
    }
    type_ = type;
}

void File::close() noexcept
{
    existing_.close();
    created_.discard();
    type_ = typeClosed;
}

void File::commit()
{
    // The commit has to precede close, which would discard the data. If it throws, type_ stays
    // typeWrite and failureText still answers from created_.
    if (type_ == typeWrite)
        created_.commit();
    close();
}

std::int64_t File::currentSize() const noexcept
{
    return type_ == typeWrite ? -1 : existing_.size();
}

void File::seek(std::uint64_t position)
{
    // Only the signed 64-bit limit is tested. A position past the end of the file is accepted
    // here.
    if (position > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        throw base::core::IOException(base::core::String("Error seeking to position in file"));
    position_ = position;
}

std::uint64_t File::read(void* buffer, std::uint64_t count)
{
    // A closed or write-only file counts as a failed read (-1), so it raises IOException and not
    // the end of stream.
    const std::int64_t n =
        type_ == typeRead || type_ == typeReadWrite ? existing_.readAt(position_, buffer, count) : -1;
    if (n == 0)
        throw base::core::EOSException();
    // A failed read is not the end of the file: a reader that fills a short file with zeros must
    // not take lost data for silence.
    if (n < 0)
        throw base::core::IOException(
            base::core::String::fromUtf8(("Error reading file " + path_.toUtf8()).c_str()));
    position_ += std::uint64_t(n);
    return std::uint64_t(n);
}

void File::readFully(void* buffer, std::uint64_t count)
{
    auto* next = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        // Each piece moves position_. With 10 bytes asked and 6 left, the 6 are stored and
        // position_ passes them before the next read throws.
        const std::uint64_t n = read(next, count);
        next += n;
        count -= n;
    }
}

std::uint64_t File::writeAtMost(const void* bytes, std::uint64_t count) noexcept
{
    std::uint64_t written = 0;
    if (type_ == typeWrite) {
        written = created_.writeAtMost(position_, bytes, count);
    } else if (type_ == typeReadWrite) {
        // A negative result has a system error behind it, whose text is fetched at once, before
        // another call can replace it. A short count has none and gets a fixed text.
        const std::int64_t n = existing_.writeAt(position_, bytes, count);
        written = n > 0 ? std::uint64_t(n) : 0;
        if (written < count)
            failure_ = n < 0 ? base::core::lastErrorText().toUtf8() : std::string("no space left");
    } else {
        failure_ = "the file is not open for writing";
    }
    position_ += written;
    return written;
}

void File::writeFully(const void* bytes, std::uint64_t count)
{
    if (writeAtMost(bytes, count) < count)
        throw base::core::IOException(failureText());
}

base::core::String File::failureText() const
{
    if (type_ == typeWrite)
        return created_.failureText();
    return base::core::String::fromUtf8(("Could not write \"" + path_.toUtf8() + "\": " + failure_).c_str());
}

void File::truncateHere()
{
    if (type_ != typeReadWrite || !existing_.truncate(position_)) {
        failure_ = type_ == typeReadWrite ? base::core::lastErrorText().toUtf8()
                                          : std::string("not open for update");
        throw base::core::IOException(failureText());
    }
}

} // namespace engine
