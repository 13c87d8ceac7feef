#pragma once

#include "base/core/InputStream.h"

#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace base::core {

// Reads a byte vector the owner keeps alive; bytes appended to it meanwhile are read too.
class VectorInputStream final : public InputStream
{
public:
    explicit VectorInputStream(const std::vector<std::uint8_t>& bytes) noexcept;

    std::uint64_t read(void* buffer, std::uint64_t count) override;

    // InputStream::readString.
    String readString()
    {
        String text;
        if (!readShortString(text))
            text = InputStream::readString();
        return text;
    }

    // A short one-byte text, 1 to 16 ASCII units without a 0, with 16 bytes of the vector from its
    // first unit on, is checked and widened into text, all 16 bytes at once. False, reading
    // nothing, for any other string.
    bool readShortString(String& text)
    {
#if defined(__SSE2__)
        if (bytes_.size() >= position_ + 4 + 16) {
            const std::uint8_t* bytes = bytes_.data() + position_;
            // The UTF-16 form (bit 31) and the empty text fall outside.
            const auto units = static_cast<std::uint32_t>(int32At(bytes));
            if (units - 1 < 16) {
                const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 4));
                // The high bit of each byte above 0x7F or 0.
                const auto special = static_cast<std::uint32_t>(
                    _mm_movemask_epi8(_mm_or_si128(group, _mm_cmpeq_epi8(group, _mm_setzero_si128()))));
                if ((special & ((1u << units) - 1)) == 0) {
                    position_ += 4 + units;
                    widen(group, units, text);
                    return true;
                }
            }
        }
#endif
        (void)text;
        return false;
    }

    const std::uint8_t* take(std::uint64_t count) noexcept override
    {
        std::uint64_t end;
        if (__builtin_add_overflow(position_, count, &end) || end > bytes_.size())
            return nullptr;
        const std::uint8_t* bytes = bytes_.data() + position_;
        position_ = end;
        // Bytes to take are in the vector, whose storage is then not null: callers that test the
        // answer skip the test where count is a constant above 0.
        if (count != 0 && bytes == nullptr)
            __builtin_unreachable();
        return bytes;
    }

private:
#if defined(__SSE2__)
    // The first units bytes of group into text, four code points at a time: as many groups as the
    // record has room for, its 0 included.
    static void widen(__m128i group, std::uint32_t units, String& text)
    {
        StringData* data = StringData::create(static_cast<std::int32_t>(units + 1));
        text.assign(data);
        const __m128i zero = _mm_setzero_si128();
        auto* out = reinterpret_cast<__m128i*>(data->codePoints);
        const __m128i low = _mm_unpacklo_epi8(group, zero);
        _mm_storeu_si128(out, _mm_unpacklo_epi16(low, zero));
        if (units > 4)
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(low, zero));
        if (units > 8) {
            const __m128i high = _mm_unpackhi_epi8(group, zero);
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(high, zero));
            if (units > 12)
                _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(high, zero));
        }
        data->codePoints[units] = 0;
    }
#endif

    const std::vector<std::uint8_t>& bytes_;
    std::uint64_t position_ = 0;
};

} // namespace base::core
