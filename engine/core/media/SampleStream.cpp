/*
 * Keeps an audio file's frames in memory block by block and hands them to readers that take no
 * lock. Snapshots of wanted levels come in under the spin lock; a service pass merges them into
 * one level per block, then loads, frees and filters blocks to match. Finished buffers are
 * published through atomic pointers, which readers load inside the read gate. A pass that unloads
 * a block closes that gate first, so a pointer handed out stays valid until its reader leaves. A
 * thread inside the gate must therefore not wait for the spin lock, whose holder may be waiting
 * for the gate to empty.
 */
#include "engine/core/media/SampleStream.h"

#include "engine/core/media/MediaItem.h"
#include "engine/core/media/MediaJobs.h"
#include "engine/core/media/MediaManager.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/media/SubbandFilterBank.h"

#include "base/core/Exception.h"
#include "base/platform/ThreadControl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

namespace engine {

namespace {

// What the readers return where there is no data.
alignas(64) const float silentFrames[SampleStream::blockFrames] = {};

// Holds the spin lock for one scope, so that an exception from the file or the block table still
// releases it. The lock is not recursive: a second SpinLocked on the same stream in the same
// thread would spin forever.
struct SpinLocked
{
    explicit SpinLocked(SampleStream& stream) noexcept : stream(stream) { stream.lock(); }
    ~SpinLocked() { stream.unlock(); }
    SampleStream& stream;
};

// Drops the one reference a block record holds in slot.
void releaseBuffer(std::atomic<SampleBlockBuffer*>& slot) noexcept
{
    (void)base::core::SmartPtr<SampleBlockBuffer>::adopt(slot.exchange(nullptr, std::memory_order_acq_rel));
}

} // namespace

SampleStream::~SampleStream()
{
    {
        SpinLocked locked(*this);
        // serviceBlocks returns at once while the flag is clear, so it is set here to make sure
        // the last pass runs.
        needsService_.store(true, std::memory_order_relaxed);
        serviceReporting(0); // frees every block nobody wants, at once
        file_.close();
    }
    snapshots_.clear();
    // Whatever the snapshots still wanted goes with the records.
    const std::int32_t count = blockCount();
    for (std::int32_t i = 0; i < count; ++i) {
        SampleStreamBlock& record = *blocks_.find(i);
        // Mirrors what loadBlock added: a whole block for each record still held, even when the
        // file's last block is shorter.
        if (record.held != SampleStreamBlock::nothing && owner_)
            owner_->manager().statistics().cachedSampleBytes.fetch_sub(
                std::uint64_t(channels_) * std::uint64_t(blockFrames) * 4, std::memory_order_relaxed);
        releaseBuffer(record.samples);
        releaseBuffer(record.subbands);
        record.held = SampleStreamBlock::destroyed;
    }
}

// The plain load comes first so that waiters mostly read the flag and try the exchange when it
// looks free. The acquire pairs with the release in unlock, which makes the previous holder's
// writes visible. expected is set anew each round because a failed exchange overwrites it.
void SampleStream::lock() noexcept
{
    for (std::uint32_t round = 0;; ++round) {
        std::int32_t expected = 0;
        if (locked_.load(std::memory_order_relaxed) == 0 &&
            locked_.compare_exchange_weak(expected, 1, std::memory_order_acquire))
            return;
        base::platform::pauseWhileWaiting(round);
    }
}

// Adds one reader unless the count is gateClosed. The check and the increment must be one
// exchange: a plain increment could land on a closed gate, and freeBlock's store of 0 would then
// lose that reader.
void SampleStream::enterReadGate() noexcept
{
    for (std::uint32_t round = 0;; ++round) {
        std::int32_t count = readerCount_.load(std::memory_order_relaxed);
        if (count != gateClosed &&
            readerCount_.compare_exchange_weak(count, count + 1, std::memory_order_acquire))
            return;
        base::platform::pauseWhileWaiting(round);
    }
}

bool SampleStream::isQueueRunning() const noexcept
{
    return owner_ && owner_->manager().isQueueRunning();
}

MediaManager* SampleStream::manager() const noexcept
{
    return owner_ ? &owner_->manager() : nullptr;
}

// Without an owner the job has already run when this returns true, and job is left empty.
bool SampleStream::tryPostJob(std::unique_ptr<MediaJob>& job)
{
    if (owner_)
        return owner_->manager().tryPostJob(job);
    postJob(std::move(job));
    return true;
}

// Without an owner the job runs on the calling thread before this returns, so a caller must not
// hold the spin lock if the job takes it.
void SampleStream::postJob(std::unique_ptr<MediaJob> job)
{
    if (owner_)
        owner_->postJob(std::move(job));
    else
        job->run();
}

std::int64_t SampleStream::nowMillis() const noexcept
{
    return owner_ ? owner_->manager().nowMillis() : MediaManager::monotonicMillis();
}

void SampleStream::open(const base::core::String& path, std::uint64_t offset)
{
    {
        SpinLocked locked(*this);
        path_ = path;
        file_.open(path, offset, WaveSampleFile::read);
        channels_ = file_.channelCount();
        sampleRate_ = float(file_.sampleRate());
        sampleRateReciprocal_ = 1.0f / sampleRate_;
        recording_.store(file_.isStillRecording(), std::memory_order_release);
        setLength(file_.frameCount());
    }
    // Posted after the lock is released: without an owner the poll runs right here, and
    // pollRecording takes the same lock.
    if (isRecording())
        postPoll();
}

void SampleStream::pollRecording()
{
    bool recording;
    {
        SpinLocked locked(*this);
        file_.refreshHeader();
        setLength(file_.frameCount());
        recording = file_.isStillRecording();
        recording_.store(recording, std::memory_order_release);
    }
    // The chain of polls ends when the recording does or the queue stops. Without an owner
    // isQueueRunning is false, so a poll that runs at once does not post another from inside
    // itself.
    if (recording && isQueueRunning())
        postPoll();
}

void SampleStream::setLength(std::uint64_t frames)
{
    length_ = frames;
    // Rounds up to whole blocks: 131572 frames give (131572 + 65535) >> 16 = 3, and 0 frames give
    // 0.
    const std::uint64_t needed = (frames + std::uint64_t(blockFrames) - 1) >> blockShift;
    const std::int32_t count = blockCount_.load(std::memory_order_relaxed);
    // A shorter length changes length_ but leaves the records in place, since readers may be using
    // them.
    if (needed <= std::uint64_t(count))
        return;
    // Checked before the casts below, as block indices are 32 bits wide.
    if (needed > std::uint64_t(INT32_MAX))
        throw base::core::IOException(base::core::String("Sample file too long"));
    blocks_.reserve(std::int32_t(needed));
    for (std::int32_t i = count; i < std::int32_t(needed); ++i) {
        SampleStreamBlock& record = *blocks_.find(i);
        record.stream = this;
        record.index = i;
    }
    // Stored last, after the new records are filled in: readers compare against this count before
    // they look a block up.
    blockCount_.store(std::int32_t(needed), std::memory_order_release);
}

void SampleStream::postPoll()
{
    postJob(std::make_unique<PollRecordingSampleJob>(base::core::SmartPtr<SampleStream>(this)));
}

BlockLevelSnapshot SampleStream::makeSnapshot(const SamplePrimeLocation& location) const
{
    BlockLevelSnapshot snapshot = location.snapshotOf(blockCount());
    // The address serves as the key by which removeSnapshot finds the entry again; the stream
    // compares it and does not follow it.
    snapshot.location = &location;
    return snapshot;
}

// Adds to what is there and replaces nothing: an older snapshot of the same location keeps
// counting until removeSnapshot takes it out.
void SampleStream::addSnapshot(BlockLevelSnapshot snapshot)
{
    snapshots_.push_back(std::move(snapshot));
    setNeedsService();
    serviceReporting(nowMillis());
}

void SampleStream::removeSnapshot(const SamplePrimeLocation* location, bool service)
{
    const auto removed = std::erase_if(snapshots_, [&](const auto& s) { return s.location == location; });
    // A removal marks the stream without servicing it. If a new snapshot of the location is added
    // before the next pass, blocks in both keep their wanted level and changedAt, and nothing is
    // freed and read again.
    if (removed > 0)
        setNeedsService(); // the next pass lets its blocks go
    else if (service)
        serviceReporting(nowMillis());
}

// The highest level wins, and 2 ends the search because no request goes beyond it. Blocks that
// appeared after a snapshot was made get 0 from it, so a growing file needs fresh snapshots to
// have its new blocks loaded.
std::int32_t SampleStream::maxWantedLevel(std::int64_t block) const noexcept
{
    std::int32_t level = 0;
    for (const auto& snapshot : snapshots_) {
        level = std::max(level, snapshot.levelOf(block));
        if (level == 2)
            break;
    }
    return level;
}

void SampleStream::serviceNow()
{
    const std::int64_t now = nowMillis();
    auto service = [&] {
        SpinLocked locked(*this);
        serviceReporting(now);
    };
    if (owner_) {
        // The media lock is taken before the spin lock; taking them in the other order elsewhere
        // could deadlock.
        std::lock_guard media(owner_->manager().mediaLock());
        service();
    } else {
        service();
    }
}

// Nothing a service throws as an exception object leaves here, which the destructor and the
// snapshot calls rely on. A pass that returns normally clears failureReported_, so a later failure
// gets its own line.
void SampleStream::serviceReporting(std::int64_t timeMillis) noexcept
{
    std::string failure;
    try {
        serviceBlocks(timeMillis);
        failureReported_ = false;
        return;
    } catch (const base::core::Exception& e) {
        failure = e.getMessage().toUtf8();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // The failed block is tried again at every pass: one line until a service ends well.
    if (!std::exchange(failureReported_, true))
        std::fputs(("SampleStream exception:" + failure + "\n").c_str(), stderr);
}

// Works in four loops whose order matters: settle the level each block should have, raise the
// neighbours, load and free, and last filter, when the samples the filters need are in memory. An
// exception from a load skips the rest, but blocks loaded earlier in the pass stay.
void SampleStream::serviceBlocks(std::int64_t timeMillis)
{
    if (!needsService_.exchange(false, std::memory_order_acq_rel))
        return;
    // Set again until the pass ends well: a failed read leaves the stream to be serviced again.
    needsService_.store(true, std::memory_order_relaxed);
    const std::int32_t count = blockCount_.load(std::memory_order_relaxed);
    for (std::int32_t i = 0; i < count; ++i) {
        SampleStreamBlock& record = *blocks_.find(i);
        const std::int32_t level = maxWantedLevel(i);
        // changedAt moves only with the level, so repeated passes do not restart the 20 s delay of
        // an unwanted block.
        if (level != record.wanted) {
            record.wanted = level;
            record.changedAt = timeMillis;
        }
    }
    // The neighbours of a block that needs subbands are loaded too: the filters reach into them.
    for (std::int32_t i = 0; i < count; ++i) {
        if (blocks_.find(i)->wanted != SampleStreamBlock::withSubbands)
            continue;
        for (const std::int32_t j : {i - 1, i + 1}) {
            if (j < 0 || j >= count)
                continue;
            SampleStreamBlock& neighbour = *blocks_.find(j);
            // Raised to samplesOnly at most, so the effect does not spread further: with block 2
            // of five at level 2, the levels become 0, 1, 2, 1, 0. A neighbour no snapshot wants
            // drops to 0 in the loop above and is raised again here on every pass, so its delay
            // starts when the subband block is let go.
            if (neighbour.wanted == SampleStreamBlock::nothing) {
                neighbour.wanted = SampleStreamBlock::samplesOnly;
                neighbour.changedAt = timeMillis;
            }
        }
    }
    bool keep = false;
    for (std::int32_t i = 0; i < count; ++i) {
        SampleStreamBlock& record = *blocks_.find(i);
        if (record.wanted != SampleStreamBlock::nothing && record.held == SampleStreamBlock::nothing) {
            loadBlock(record);
        } else if (record.wanted == SampleStreamBlock::nothing && record.held != SampleStreamBlock::nothing) {
            // A block unwanted since 1000 is still kept at 21000 and goes at 21001. The unsigned
            // comparison turns a clock reading before changedAt into a huge difference, which
            // frees the block.
            if (timeMillis != 0 && std::uint64_t(timeMillis - record.changedAt) <= std::uint64_t(keepMillis))
                keep = true;
            else
                freeBlock(record);
        }
    }
    for (std::int32_t i = 0; i < count; ++i) {
        SampleStreamBlock& record = *blocks_.find(i);
        // There is no step down: a block that holds subbands and is now wanted for samples alone
        // keeps both until it is freed.
        if (record.wanted == SampleStreamBlock::withSubbands && record.held == SampleStreamBlock::samplesOnly)
            generateSubbands(record);
    }
    // While a block sits out its delay the flag stays set, so that later passes come back to check
    // the time.
    needsService_.store(keep, std::memory_order_release);
}

void SampleStream::loadBlock(SampleStreamBlock& record)
{
    // Widened before multiplying, as the product leaves 32 bits from block 32768 on. In a file of
    // 131572 frames, block 2 runs from 131072 to 131572, end not included.
    const std::int64_t start = std::int64_t(record.index) * blockFrames;
    const std::int64_t end = std::min<std::int64_t>(start + blockFrames, std::int64_t(length_));
    // May throw, so it comes before the counters and the record are touched: a failed block stays
    // at nothing and the next pass tries it again.
    auto buffer = file_.readBlock(start, end);
    if (owner_) {
        MediaStatistics& statistics = owner_->manager().statistics();
        statistics.loadedBytes.fetch_add(std::uint64_t(channels_) * std::uint64_t(blockFrames) * 2,
                                         std::memory_order_relaxed);
        statistics.cachedSampleBytes.fetch_add(std::uint64_t(channels_) * std::uint64_t(blockFrames) * 4,
                                               std::memory_order_relaxed);
    }
    // Readers may see it at once: the buffer was filled before this release store.
    record.samples.store(buffer.detach(), std::memory_order_release);
    record.held = SampleStreamBlock::samplesOnly;
}

void SampleStream::freeBlock(SampleStreamBlock& record) noexcept
{
    if (record.held == SampleStreamBlock::nothing)
        return;
    // Closes the gate only from a count of 0, that is, once every reader has left. Until then this
    // thread spins with the stream's lock held, so groups of reads should be short.
    for (std::uint32_t round = 0;; ++round) {
        std::int32_t open = 0;
        if (readerCount_.compare_exchange_weak(open, gateClosed, std::memory_order_acquire))
            break;
        base::platform::pauseWhileWaiting(round);
    }
    SampleBlockBuffer* samples = record.samples.exchange(nullptr, std::memory_order_relaxed);
    SampleBlockBuffer* subbands = record.subbands.exchange(nullptr, std::memory_order_relaxed);
    record.held = SampleStreamBlock::nothing;
    // A plain store is enough, since nobody can change the count while the gate is closed. Its
    // release pairs with the acquire in enterReadGate, so the next reader sees the emptied
    // pointers.
    readerCount_.store(0, std::memory_order_release);
    // No reader holds a pointer into them now: the buffers go outside the gate.
    if (owner_ && samples)
        owner_->manager().statistics().cachedSampleBytes.fetch_sub(
            std::uint64_t(channels_) * std::uint64_t(samples->frames()) * 4, std::memory_order_relaxed);
    (void)base::core::SmartPtr<SampleBlockBuffer>::adopt(samples);
    (void)base::core::SmartPtr<SampleBlockBuffer>::adopt(subbands);
}

// The block's own samples must be loaded. Neighbours are passed as null at either end of the file;
// elsewhere serviceBlocks has loaded them already. Relaxed loads do, because the pointers change
// under the spin lock the caller holds.
void SampleStream::generateSubbands(SampleStreamBlock& record)
{
    const std::int32_t count = blockCount_.load(std::memory_order_relaxed);
    const SampleBlockBuffer* previous =
        record.index > 0 ? blocks_.find(record.index - 1)->samples.load(std::memory_order_relaxed) : nullptr;
    const SampleBlockBuffer* next =
        record.index + 1 < count ? blocks_.find(record.index + 1)->samples.load(std::memory_order_relaxed)
                                 : nullptr;
    auto subbands = SubbandFilterBank::generate(*record.samples.load(std::memory_order_relaxed), sampleRate_,
                                                previous, next);
    record.subbands.store(subbands.detach(), std::memory_order_release);
    record.held = SampleStreamBlock::withSubbands;
}

void SampleStream::noteUnderrun(std::uint8_t* underrun) noexcept
{
    if (underrun)
        *underrun = 1;
    if (owner_)
        owner_->manager().reportReadUnderrun();
}

// The acquire pairs with the release stores in loadBlock and generateSubbands, so the buffer's
// contents are visible along with its pointer. Null means that the block, or its subbands, are not
// there yet.
const float* SampleStream::signalOf(std::int64_t block, bool subbands, std::int32_t entry) noexcept
{
    const SampleStreamBlock* record = blocks_.find(block);
    if (!record)
        return nullptr;
    const SampleBlockBuffer* buffer =
        (subbands ? record->subbands : record->samples).load(std::memory_order_acquire);
    return buffer ? buffer->signal(entry) : nullptr;
}

const float* SampleStream::readSignal(bool subbands, std::int32_t entry, std::int64_t position,
                                      std::int32_t frames, float* scratch, std::uint8_t* underrun) noexcept
{
    // With at most 65536 frames a read touches two blocks at most, and silentFrames is long enough
    // for any silent answer.
    const std::int64_t count = std::clamp<std::int64_t>(frames, 0, blockFrames);
    const std::int32_t blocks = blockCount();
    // The shift rounds down and the mask stays non-negative, also before the start of the file:
    // position -100 gives block -1 and offset 65436, so 200 frames cross with a head of 100.
    const std::int64_t block = position >> blockShift;
    const std::int64_t offset = position & (blockFrames - 1);
    const bool crossing = offset + count > blockFrames;
    const std::int64_t head = blockFrames - offset; // frames of the first block when crossing
    // Frames before the start are silence, but a read may run on into block 0. Only a block 0 that
    // exists and is not loaded counts as an underrun; an empty file does not.
    if (block == -1) {
        if (!crossing)
            return silentFrames;
        std::fill_n(scratch, head, 0.0f);
        const float* first = blocks > 0 ? signalOf(0, subbands, entry) : nullptr;
        if (first)
            std::memcpy(scratch + head, first, std::size_t(count - head) * sizeof(float));
        else
            std::fill_n(scratch + head, count - head, 0.0f);
        if (!first && blocks > 0)
            noteUnderrun(underrun);
        return scratch;
    }
    if (block < -1 || block >= blocks)
        return silentFrames;
    const float* signal = signalOf(block, subbands, entry);
    // If the first block is missing the whole read is silent, even when the second one is loaded.
    if (!signal) {
        noteUnderrun(underrun);
        return silentFrames;
    }
    // Points straight into the cache, so the caller must be done with it before leaving the read
    // gate.
    if (!crossing)
        return signal + offset;
    // Position 65496 for 100 frames takes 40 from the end of block 0 and 60 from the start of
    // block 1. After the last block the tail is silence without an underrun.
    std::memcpy(scratch, signal + offset, std::size_t(head) * sizeof(float));
    const float* next = block + 1 < blocks ? signalOf(block + 1, subbands, entry) : nullptr;
    if (next)
        std::memcpy(scratch + head, next, std::size_t(count - head) * sizeof(float));
    else
        std::fill_n(scratch + head, count - head, 0.0f);
    if (!next && block + 1 < blocks)
        noteUnderrun(underrun);
    return scratch;
}

const float* SampleStream::readFrames(std::int32_t channel, std::int64_t position, std::int32_t frames,
                                      float* scratch, std::uint8_t* underrun) noexcept
{
    if (channel < 0 || channel >= channels_)
        return silentFrames;
    return readSignal(false, channel, position, frames, scratch, underrun);
}

const float* SampleStream::readSubbandFrames(std::int32_t band, std::int32_t channel, std::int64_t position,
                                             std::int32_t frames, float* scratch,
                                             std::uint8_t* underrun) noexcept
{
    // Subbands cover the first two channels at most. A request outside the range is plain silence,
    // not an underrun.
    if (band < 0 || band >= subbandCount || channel < 0 || channel >= std::min(channels_, 2))
        return silentFrames;
    // Entries are laid out two per band, whatever the channel count: band 1 channel 0 is entry 2,
    // and band 3 channel 1 is entry 7.
    return readSignal(true, band * 2 + channel, position, frames, scratch, underrun);
}

} // namespace engine
