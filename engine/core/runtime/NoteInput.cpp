/*
 * Turns packed MIDI messages into ring values: a message that passes a filter is translated,
 * recorded in the held-key set and appended. The held set is written from translated values, so it
 * holds output keys, and replacing the key table uses it to release notes under the key they were
 * sent with. MPE state and the aftertouch mapping steer the translation, while injected messages
 * go straight to the ring.
 */
#include "engine/core/runtime/NoteInput.h"

namespace engine {

namespace {

bool isNoteMessage(std::uint32_t status) noexcept
{
    return status == 0x90 || status == 0x80;
}

} // namespace

bool NoteInput::process(std::uint32_t m) noexcept
{
    bool accepted = false;
    for (const Filter& filter : filters_) {
        // XOR leaves the bits that differ and the mask keeps those that matter: mask 0xF0 with
        // value 0x90 accepts 0x93, and mask 0 accepts everything.
        if (((m ^ filter.value) & filter.mask) == 0) {
            accepted = true;
            break;
        }
    }
    if (!accepted)
        return false;
    const std::optional<std::uint32_t> t = translate(m);
    if (!t)
        return consume_;
    // An expression carries a bare channel in its low byte, so its status reads 0 here and held_
    // stays untouched.
    const std::uint32_t status = *t & 0xF0;
    const std::size_t key = (*t >> 8) & 127;
    const std::uint32_t velocity = (*t >> 16) & 127;
    if (status == 0x90 && velocity > 0)
        held_.set(key);
    else if (status == 0x80 || status == 0x90)
        held_.reset(key);
    append(*t);
    return consume_;
}

std::optional<std::uint32_t> NoteInput::translate(std::uint32_t m) noexcept
{
    const std::uint32_t s = m & 0xF0;
    const std::uint32_t c = m & 15;
    const std::uint32_t k = (m >> 8) & 127;
    const std::uint32_t v = (m >> 16) & 127;
    const bool mpeOff = mpeMaster_ == -1;
    // Polyphonic aftertouch goes on even without tables, because its channel may have a target
    // mapping.
    if (!keyTable_ && !velocityTable_ && s != 0xA0 && mpeOff)
        return m;
    if (!isNoteMessage(s) && s != 0xA0 && mpeOff)
        return m;
    std::int32_t k2 = static_cast<std::int32_t>(k);
    if (keyTable_) {
        k2 = (*keyTable_)[k];
        if (k2 < 0)
            return std::nullopt;
    }
    std::uint32_t v2 = v;
    if (velocityTable_ && s == 0x90 && v > 0)
        v2 = static_cast<std::uint8_t>((*velocityTable_)[v]);
    const bool memberChannel = (mpeMaster_ == 0 && c > 0) || (mpeMaster_ == 15 && c < 15);
    if (memberChannel) {
        if (s == 0xE0) {
            const std::int32_t bend = static_cast<std::int32_t>(v * 128 + k) - 8192;
            // Counts 1/128 semitones: at range 48, bend -8192 gives -6144, which is -48 * 128,
            // split below into low and high 7 bits.
            const std::int32_t pitch = (bend * pitchBendRange_ * 2) >> 7; // arithmetic: rounds down
            return c + 256 * (static_cast<std::uint32_t>(pitch) & 127) +
                   65536 * ((static_cast<std::uint32_t>(pitch >> 7)) & 127) + (pitchExpression << 24);
        }
        // Controller 106 is kept as the low 7 bits for later 74s on its channel, and still falls
        // through to be returned as a message.
        if (s == 0xB0 && k == 106)
            controller106_[c] = static_cast<std::uint8_t>(v);
        else if (s == 0xB0 && k == 74)
            return c + 256 * std::uint32_t(controller106_[c]) + 65536 * v + (timbreExpression << 24);
        else if (s == 0xD0)
            return c + 65536 * k + (pressureExpression << 24);
    }
    const auto key = static_cast<std::uint32_t>(k2) & 0xFF;
    if (s == 0xA0 && aftertouchTarget_[c] != 0)
        return 0xA0 + (static_cast<std::uint32_t>(aftertouchTarget_[c]) & 15) + 256 * key +
               65536 * (v2 & 0xFF) + (std::uint32_t(aftertouchAmount_[c]) << 24);
    return s + c + 256 * key + 65536 * (v2 & 0xFF);
}

void NoteInput::setKeyTranslation(const Table& table) noexcept
{
    for (std::int32_t i = 0; i < 128; ++i) {
        const std::int32_t old = keyTable_ ? (*keyTable_)[static_cast<std::size_t>(i)] : i;
        const std::int32_t now = table[static_cast<std::size_t>(i)];
        // Entries are -1 or keys: the reader refuses tables with anything else.
        if (old != now && old >= 0 && held_.test(static_cast<std::size_t>(old))) {
            append(0x80 + 256 * static_cast<std::uint32_t>(old));
            // Cleared at once, so a second source key with the same old output sends no second
            // note-off.
            held_.reset(static_cast<std::size_t>(old));
        }
    }
    // Replaced last, because the loop compares against the old table.
    keyTable_ = table;
}

void NoteInput::setAftertouchMapping(std::int32_t channel, std::uint8_t target, std::uint8_t amount) noexcept
{
    const std::size_t c = static_cast<std::size_t>(channel & 15);
    aftertouchTarget_[c] = target;
    aftertouchAmount_[c] = target == 1 || target == 2 ? amount : 1;
}

void NoteInput::setMpeZone(bool enabled, std::int32_t master, std::int32_t pitchBendRange) noexcept
{
    mpeMaster_ = enabled && (master == 0 || master == 15) ? master : -1;
    pitchBendRange_ = pitchBendRange;
}

void NoteInput::inject(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) noexcept
{
    append((status & 0xF0u) + 256u * data1 + 65536u * data2);
}

} // namespace engine
