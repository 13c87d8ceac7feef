#pragma once

#include "base/core/Object.h"

#include <array>
#include <cstdint>

namespace pluginhost {

// The buffer set through which one plug-in instance exchanges a block with the engine: audio
// channels, MIDI events in and out, parameter changes, the time information and one flag byte per
// parameter, all in one block of a fixed layout that both sides of a host connection compute from
// the same four numbers. The variants provide the block (heap or shared memory) and the start,
// process and stop calls. Laid out once, at construction of the variant; never resized.
class PluginAudioContext : public base::core::Object
{
public:
    static constexpr std::int32_t eventCapacity = 256;
    static constexpr std::int32_t parameterChangeCapacity = 4096;
    // Bytes of one event record (unaligned, no padding).
    static constexpr std::int32_t eventRecordSize = 73;
    // Bytes of one parameter change record: value (float), parameter index (int16), 0 (int16).
    static constexpr std::int32_t parameterChangeRecordSize = 8;
    static constexpr std::int32_t timeInformationSize = 92;
    static constexpr std::int32_t guardSize = 16;
    static constexpr std::uint8_t guardByte = 0xBB;
    static constexpr std::int32_t guardCount = 8;

    // Parameter flag bits: the engine wants display updates of the parameter; one is pending.
    static constexpr std::uint8_t displayWanted = 0x01;
    static constexpr std::uint8_t displayPending = 0x02;

    // frameCapacity: the largest frame count of one process call; the channel stride is it
    // rounded up to a multiple of 4.
    PluginAudioContext(std::int32_t frameCapacity, std::int32_t inputCount, std::int32_t outputCount,
                       std::int32_t parameterCount) noexcept;

    // Provides a block of at least size bytes, aligned to 16; called once, by layOutBuffers.
    virtual std::uint8_t* allocate(std::uint64_t size) = 0;
    virtual void startProcessing() = 0;
    // What process returns when the instance's host process has gone (a hosted instance only):
    // the block holds nothing new, and the host's death reaches its owner from the reply side.
    static constexpr std::int32_t hostGone = -1;
    // What process returns when the host has not answered within the slice (a hosted instance),
    // and what claimBlock and process return once an instance in this process is being destroyed:
    // the block's outputs are not this slice's, the slice goes on without them, and the instance
    // stays (until its replacement or removal reaches the engine).
    static constexpr std::int32_t hostLate = -2;
    // What claimBlock and process return on a thread that has no worker pipe to the instance's
    // host (a hosted instance only; the engine's pool has more workers than the host has pipes):
    // nothing is sent and the block is not touched, the slice goes on without the instance, and
    // the instance stays for the slices that run on a thread with a pipe.
    static constexpr std::int32_t noWorkerPipe = -3;

    // Whether the block may be filled for the next process call: 0 when it may; hostLate while the
    // host of a hosted instance still owes the result of an earlier call (it may still be reading
    // and writing the block, so nothing is written into it, and process would send nothing);
    // hostGone as process answers it. A result that has come meanwhile is collected here; offline
    // (not realtime) an owed result is waited for, as process waits for it. 0 for an instance
    // that runs in this process.
    virtual std::int32_t claimBlock(bool /*realtime*/) { return 0; }
    // 0 silent, 1 active, 2 still sounding; hostGone, hostLate, noWorkerPipe.
    virtual std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) = 0;
    virtual void stopProcessing() = 0;
    // Whether the calls above run the plug-in's own code in this process (an instance hosted here,
    // not in a host program).
    virtual bool runsInThisProcess() const noexcept { return false; }

    // The block's size for these numbers: 18 regions, each rounded up to a multiple of 16 bytes.
    static std::uint64_t blockSizeFor(std::int32_t channelStride, std::int32_t inputCount,
                                      std::int32_t outputCount, std::int32_t parameterCount) noexcept;

    std::uint8_t* block() const noexcept { return block_; }
    std::uint64_t blockSize() const noexcept { return blockSize_; }
    std::int32_t frameCapacity() const noexcept { return frameCapacity_; }
    // Float slots of one audio channel; channel i of an area starts at float i * stride.
    std::int32_t channelStride() const noexcept { return channelStride_; }
    std::int32_t inputCount() const noexcept { return inputCount_; }
    float* inputs() const noexcept { return inputs_; }
    std::int32_t outputCount() const noexcept { return outputCount_; }
    float* outputs() const noexcept { return outputs_; }
    std::uint8_t* eventInCount() const noexcept { return eventInCount_; }
    std::uint8_t* eventInRecords() const noexcept { return eventInRecords_; }
    std::uint8_t* eventOutCount() const noexcept { return eventOutCount_; }
    std::uint8_t* eventOutRecords() const noexcept { return eventOutRecords_; }
    std::uint8_t* parameterChangeCount() const noexcept { return parameterChangeCount_; }
    std::uint8_t* parameterChangeRecords() const noexcept { return parameterChangeRecords_; }
    std::uint8_t* timeInformation() const noexcept { return timeInformation_; }
    std::int32_t parameterCount() const noexcept { return parameterCount_; }
    std::uint8_t* parameterFlags() const noexcept { return parameterFlags_; }
    const std::array<std::uint8_t*, guardCount>& guards() const noexcept { return guards_; }

    // One short MIDI message of an event area, as its record holds it.
    struct MidiRecord
    {
        std::uint16_t kind = 0; // 0 short message, 1 system exclusive
        std::uint16_t frame = 0;
        std::uint8_t status = 0;
        std::uint8_t data1 = 0;
        std::uint8_t data2 = 0;
    };

    // The count words as read back: the other side of a host connection (or a plug-in) may have
    // left any value there, so a reader gets it limited to 0 .. the area's capacity.
    std::int32_t eventInUsed() const noexcept;
    std::int32_t eventOutUsed() const noexcept;
    std::int32_t parameterChangesUsed() const noexcept;
    // Sets the three count words to 0, as the engine does before it fills a block.
    void clearCounts() noexcept;
    // Appends a short MIDI message (kind 0, byte 12 written 0) to the incoming events at the frame;
    // false, and nothing written, when the area is full.
    bool appendEventIn(std::uint16_t frame, std::uint8_t status, std::uint8_t data1,
                       std::uint8_t data2) noexcept;
    // Appends a parameter change; false, and nothing written, when the area is full.
    bool appendParameterChange(float value, std::int16_t index) noexcept;
    // Record n (0 .. used - 1) of the incoming or outgoing events; n is not checked.
    MidiRecord eventIn(std::int32_t n) const noexcept { return readRecord(eventInRecords_, n); }
    MidiRecord eventOut(std::int32_t n) const noexcept { return readRecord(eventOutRecords_, n); }

protected:
    // Asks allocate for the block and places every region in it. Called by the variants' constructors.
    void layOutBuffers();
    // Fills every guard pair with the guard byte.
    void writeGuards() noexcept;

private:
    static MidiRecord readRecord(const std::uint8_t* records, std::int32_t n) noexcept;

private:
    std::uint8_t* block_ = nullptr;
    std::uint64_t blockSize_ = 0;
    std::int32_t frameCapacity_;
    std::int32_t channelStride_;
    std::int32_t inputCount_;
    float* inputs_ = nullptr;
    std::int32_t outputCount_;
    float* outputs_ = nullptr;
    std::uint8_t* eventInCount_ = nullptr;
    std::uint8_t* eventInRecords_ = nullptr;
    std::uint8_t* eventOutCount_ = nullptr;
    std::uint8_t* eventOutRecords_ = nullptr;
    std::uint8_t* parameterChangeCount_ = nullptr;
    std::uint8_t* parameterChangeRecords_ = nullptr;
    std::uint8_t* timeInformation_ = nullptr;
    std::int32_t parameterCount_;
    std::uint8_t* parameterFlags_ = nullptr;
    std::array<std::uint8_t*, guardCount> guards_{};
};

} // namespace pluginhost
