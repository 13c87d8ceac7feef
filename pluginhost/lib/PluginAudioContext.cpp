/*
 * Computes where each area of one exchange block lies and reads and writes the counts and records
 * inside it. One table of region sizes drives both the total size and the placement, so the two
 * cannot disagree. The constructor only stores numbers; the region pointers stay null until
 * layOutBuffers has run, and the count helpers, appends and record reads tolerate that null state.
 * Each append takes its position from the count word in the block itself, so clearing the counts
 * is enough to start the next block.
 */
#include "pluginhost/lib/PluginAudioContext.h"

#include <algorithm>
#include <cstring>

namespace pluginhost {

namespace {

std::uint64_t roundUp16(std::uint64_t bytes) noexcept
{
    // Multiples of 16 stay as they are: 92 gives 107 / 16 * 16 = 96, while 96 stays 96.
    return (bytes + 15) / 16 * 16;
}

std::int32_t strideFor(std::int32_t frameCapacity) noexcept
{
    const std::int32_t rest = frameCapacity % 4;
    // Four floats are 16 bytes, so a stride in multiples of 4 starts every channel on a 16-byte
    // boundary. For 1023 the rest is 3, giving 1023 - 3 + 4 = 1024.
    return rest == 0 ? frameCapacity : frameCapacity - rest + 4;
}

// Counts from outside the process are never negative here.
std::uint64_t count(std::int32_t value) noexcept
{
    // Without the clamp, a negative count would turn into a huge unsigned size.
    return std::uint64_t(std::max(value, 0));
}

// The 18 region sizes in block order.
std::array<std::uint64_t, 18> regionSizes(std::int32_t stride, std::int32_t inputs, std::int32_t outputs,
                                          std::int32_t parameters) noexcept
{
    const std::uint64_t guard = PluginAudioContext::guardSize;
    const std::uint64_t events =
        roundUp16(std::uint64_t(PluginAudioContext::eventRecordSize) * PluginAudioContext::eventCapacity);
    // The factors are widened to 64 bits before they are multiplied, so large channel counts do
    // not overflow 32-bit arithmetic. Each 4-byte count word gets 16 bytes, which keeps the
    // records after it aligned.
    return {guard, roundUp16(PluginAudioContext::timeInformationSize), guard,
            roundUp16(4 * count(stride) * count(inputs)), guard,
            roundUp16(4 * count(stride) * count(outputs)), guard, 16, events, guard, 16, events, guard, 16,
            // The change records reserve event-record room, as both sides compute it.
            roundUp16(std::uint64_t(PluginAudioContext::eventRecordSize) *
                      PluginAudioContext::parameterChangeCapacity),
            guard, roundUp16(count(parameters)), guard};
}

} // namespace

PluginAudioContext::PluginAudioContext(std::int32_t frameCapacity, std::int32_t inputCount,
                                       std::int32_t outputCount, std::int32_t parameterCount) noexcept
    : frameCapacity_(frameCapacity), channelStride_(strideFor(frameCapacity)), inputCount_(inputCount),
      outputCount_(outputCount), parameterCount_(parameterCount)
{
}

// Expects a stride already rounded to a multiple of 4, not a raw frame count. With stride 1024, 2
// inputs, 2 outputs and 100 parameters the sum is 353152.
std::uint64_t PluginAudioContext::blockSizeFor(std::int32_t channelStride, std::int32_t inputCount,
                                               std::int32_t outputCount, std::int32_t parameterCount) noexcept
{
    std::uint64_t total = 0;
    for (std::uint64_t size : regionSizes(channelStride, inputCount, outputCount, parameterCount))
        total += size;
    return total;
}

void PluginAudioContext::layOutBuffers()
{
    const auto sizes = regionSizes(channelStride_, inputCount_, outputCount_, parameterCount_);
    blockSize_ = blockSizeFor(channelStride_, inputCount_, outputCount_, parameterCount_);
    // A virtual call that the variant implements, which is why the layout cannot run in this
    // class's own constructor.
    block_ = allocate(blockSize_);
    std::array<std::uint8_t*, 18> region{};
    std::uint64_t offset = 0;
    // Region i starts at the sum of the sizes before it. An empty region shares its address with
    // the next one: without inputs, regions 3 and 4 both start at offset 128.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        region[i] = block_ + offset;
        offset += sizes[i];
    }
    // These indices must match the order in regionSizes. A count word and its records are
    // neighbours with no guard between them.
    guards_ = {region[0], region[2], region[4], region[6], region[9], region[12], region[15], region[17]};
    timeInformation_ = region[1];
    inputs_ = reinterpret_cast<float*>(region[3]);
    outputs_ = reinterpret_cast<float*>(region[5]);
    eventInCount_ = region[7];
    eventInRecords_ = region[8];
    eventOutCount_ = region[10];
    eventOutRecords_ = region[11];
    parameterChangeCount_ = region[13];
    parameterChangeRecords_ = region[14];
    parameterFlags_ = region[16];
}

namespace {

std::int32_t readCountWord(const std::uint8_t* word, std::int32_t capacity) noexcept
{
    if (!word)
        return 0;
    std::int32_t value;
    std::memcpy(&value, word, sizeof value);
    // A written 300 reads as 256 for events but stays 300 for parameter changes; -7 reads as 0.
    return std::clamp(value, 0, capacity);
}

void writeCountWord(std::uint8_t* word, std::int32_t value) noexcept
{
    if (word)
        std::memcpy(word, &value, sizeof value);
}

} // namespace

std::int32_t PluginAudioContext::eventInUsed() const noexcept
{
    return readCountWord(eventInCount_, eventCapacity);
}

std::int32_t PluginAudioContext::eventOutUsed() const noexcept
{
    return readCountWord(eventOutCount_, eventCapacity);
}

std::int32_t PluginAudioContext::parameterChangesUsed() const noexcept
{
    return readCountWord(parameterChangeCount_, parameterChangeCapacity);
}

// Records and parameter flags keep their old bytes; only the counts decide which records are
// valid.
void PluginAudioContext::clearCounts() noexcept
{
    writeCountWord(eventInCount_, 0);
    writeCountWord(eventOutCount_, 0);
    writeCountWord(parameterChangeCount_, 0);
}

bool PluginAudioContext::appendParameterChange(float value, std::int16_t index) noexcept
{
    const std::int32_t used = parameterChangesUsed();
    if (!parameterChangeRecords_ || used >= parameterChangeCapacity)
        return false;
    std::uint8_t* record = parameterChangeRecords_ + std::ptrdiff_t(used) * parameterChangeRecordSize;
    const std::int16_t reserved = 0;
    std::memcpy(record, &value, 4);
    std::memcpy(record + 4, &index, 2);
    std::memcpy(record + 6, &reserved, 2);
    // Raised only after the record is filled. As used is the clamped value, a negative count word
    // is replaced by 1 here.
    writeCountWord(parameterChangeCount_, used + 1);
    return true;
}

bool PluginAudioContext::appendEventIn(std::uint16_t frame, std::uint8_t status, std::uint8_t data1,
                                       std::uint8_t data2) noexcept
{
    const std::int32_t used = eventInUsed();
    if (!eventInRecords_ || used >= eventCapacity)
        return false;
    // Records are 73 bytes apart and so unaligned: every field goes through memcpy.
    std::uint8_t* record = eventInRecords_ + std::ptrdiff_t(used) * eventRecordSize;
    // Only bytes 0 to 12 are written; the other 60 keep whatever the slot held before.
    const std::int32_t reserved = 0;
    const std::uint16_t kind = 0;
    std::memcpy(record, &reserved, 4);
    std::memcpy(record + 4, &kind, 2);
    std::memcpy(record + 6, &frame, 2);
    record[8] = 0;
    record[9] = status;
    record[10] = data1;
    record[11] = data2;
    record[12] = 0;
    writeCountWord(eventInCount_, used + 1);
    return true;
}

// Copies bytes 9 to 11 whatever the kind, so callers must check kind before taking them as a short
// message. Null records give an all-zero result.
PluginAudioContext::MidiRecord PluginAudioContext::readRecord(const std::uint8_t* records,
                                                              std::int32_t n) noexcept
{
    MidiRecord out;
    if (!records)
        return out;
    const std::uint8_t* record = records + std::ptrdiff_t(n) * eventRecordSize;
    std::memcpy(&out.kind, record + 4, 2);
    std::memcpy(&out.frame, record + 6, 2);
    out.status = record[9];
    out.data1 = record[10];
    out.data2 = record[11];
    return out;
}

// Has to follow layOutBuffers, which does not call it: before that the guard pointers are null and
// nothing is written.
void PluginAudioContext::writeGuards() noexcept
{
    for (std::uint8_t* guard : guards_)
        if (guard)
            std::memset(guard, guardByte, guardSize);
}

} // namespace pluginhost
