#pragma once

#include "base/core/SmallBlockCache.h"

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace base::core {

class TextEncoding;

// The shared, immutable record behind a String. `length` counts the code points plus the
// terminating 0. A record is built with count 0 and never changed afterwards.
struct StringData
{
    // The count of a permanent record (String::permanent): copies and releases leave it as it is.
    static constexpr std::int32_t permanentCount = INT32_MIN;

    std::uint32_t* codePoints = nullptr;
    std::int32_t length = 0;
    std::atomic<std::int32_t> referenceCount{0};

    // A record with room for length code points (the terminating 0 included), not yet written,
    // in the same heap block: one allocation per String. The room is rounded up to whole groups of
    // four code points, so that a decoder may store a group at a time. Freed by destroy. Inline, as
    // every text read or built makes one.
    static StringData* create(std::int32_t length)
    {
        static_assert(sizeof(StringData) % alignof(std::uint32_t) == 0);
        auto* data = new (allocateSmallBlock(blockSize(length))) StringData;
        data->codePoints = reinterpret_cast<std::uint32_t*>(data + 1);
        data->length = length;
        return data;
    }
    static void destroy(StringData* data) noexcept
    {
        const std::size_t size = blockSize(data->length);
        data->~StringData();
        releaseSmallBlock(data, size);
    }

private:
    static std::size_t blockSize(std::int32_t length) noexcept
    {
        return sizeof(StringData) + (static_cast<std::size_t>(length) + 3) / 4 * 4 * sizeof(std::uint32_t);
    }
};

// Immutable, reference-counted text of 32-bit code points. A null record is the empty String;
// copies share the record (one atomic increment). Any 32-bit value may be stored, a 0 only when
// appended as a single code point. Any thread may read and copy a String.
class String
{
public:
    static constexpr std::int64_t toEnd = 0x7fffffff;

    String() noexcept = default;
    // The UTF-8 decoding of a zero-terminated text (see fromUtf8); null gives the empty String.
    String(const char* utf8);
    String(const String& other) noexcept : data_(other.data_) { addReference(); }
    String(String&& other) noexcept : data_(other.data_) { other.data_ = nullptr; }
    ~String() { release(); }
    String& operator=(const String& other) noexcept;
    String& operator=(String&& other) noexcept
    {
        if (this != &other) {
            release();
            data_ = other.data_;
            other.data_ = nullptr;
        }
        return *this;
    }

    // Decoders; each throws the encoding's IOException on invalid bytes and EOSException when the
    // bytes end inside a code point. Decoding stops at a decoded 0.
    static String fromUtf8(const char* text);
    static String fromWide(const char16_t* text);
    static String fromEncoded(const void* text, const TextEncoding& encoding);
    static String fromBytes(const void* bytes, std::int32_t count, const TextEncoding& encoding);

    // The UTF-8 decoding of text in a record that is never freed and is shared without counting:
    // for a text made once and copied into great numbers of objects (a default value).
    static String permanent(const char* utf8);

    // Holds a record that nobody else holds (count goes to 1), releasing the old one. Nobody else
    // holds the record yet, so its first reference needs no locked instruction; the String that
    // leaves this thread is published by whatever hands it over.
    void assign(StringData* data) noexcept
    {
        release();
        data_ = data;
        if (data_)
            data_->referenceCount.store(1, std::memory_order_relaxed);
    }

    std::int64_t length() const noexcept { return data_ && data_->length > 1 ? data_->length - 1 : 0; }
    bool isEmpty() const noexcept { return length() == 0; }
    // 0 <= index < length(); not checked.
    std::uint32_t operator[](std::int64_t index) const noexcept { return data_->codePoints[index]; }
    std::uint32_t charAt(std::int64_t index) const noexcept { return data_->codePoints[index]; }
    // The zero-terminated code points; null for the empty String.
    const std::uint32_t* codePoints() const noexcept { return isEmpty() ? nullptr : data_->codePoints; }
    const StringData* data() const noexcept { return data_; }

    // Negative, 0 or positive; the first differing code points give their signed 32-bit difference.
    std::int32_t compareTo(const String& other) const noexcept;
    // 0 when equal to the UTF-8 decoding of text, otherwise nonzero.
    std::int32_t compareToUtf8(const char* text) const;
    bool operator==(const String& other) const noexcept { return compareTo(other) == 0; }
    bool operator<(const String& other) const noexcept { return compareTo(other) < 0; }
    // Equal Strings give equal hashes.
    std::size_t hashCode() const noexcept;

    // UTF-8 of every code point; values above 0x10FFFF are left out, a 0 stays a zero byte.
    std::string toUtf8() const;
    // UTF-16 (little-endian units in memory order), cut at the first zero unit.
    std::u16string toWide() const;

    // Code points [begin, end), end clamped to the length; begin beyond the length or end before
    // begin gives the empty String.
    String substring(std::int64_t begin, std::int64_t end = toEnd) const;
    // Appends the pieces between separators to `pieces` (not cleared first); a trailing separator
    // adds no empty piece.
    void split(std::uint32_t separator, std::vector<String>& pieces) const;

    // Decimal and hexadecimal parsers; blanks (space, tab, LF, CR) may surround the digits, '-'
    // signs may precede them. Throw NumberFormatException with this String as text, also when the
    // value does not fit the result's range.
    std::int32_t parseInt32() const;
    std::uint32_t parseHex32() const;
    std::int64_t parseInt64() const;
    // The longest leading prefix that reads as a number, independent of the C locale; 0.0 when the
    // text does not start with a number. Never throws.
    double parseDouble() const;

private:
    // Inline, as every object with a text field copies and releases Strings.
    static bool counted(const StringData* data) noexcept
    {
        return data && data->referenceCount.load(std::memory_order_relaxed) != StringData::permanentCount;
    }
    // Adds a reference to the held record, if any and not permanent.
    void addReference() const noexcept
    {
        if (counted(data_))
            data_->referenceCount.fetch_add(1);
    }
    // The last holder, finding the count at 1, frees the record without a locked instruction, as
    // Object::removeReference does.
    void release() noexcept
    {
        if (!data_)
            return;
        const std::int32_t count = data_->referenceCount.load(std::memory_order_acquire);
        if (count != StringData::permanentCount && (count == 1 || data_->referenceCount.fetch_sub(1) == 1))
            StringData::destroy(data_);
    }

    StringData* data_ = nullptr;
};

} // namespace base::core

template <> struct std::hash<base::core::String>
{
    std::size_t operator()(const base::core::String& s) const noexcept { return s.hashCode(); }
};
