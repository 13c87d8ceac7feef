/*
 * Moves recorded audio from the audio thread to a WAV file as a chain of open, write and finish
 * jobs run by the writer thread. The audio side gathers samples in its own two blocks, copies them
 * into pool blocks and posts those; the job side owns the file and gives the pool blocks back. The
 * two sides share little more than atomic counters, and jobs carry copies of what they need. Calls
 * go start, appendSamples, finish; a finish that the ring refuses is kept and must be posted
 * before another stream may open.
 */
#include "engine/core/recording/SampleBackgroundWriter.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/files/WaveSampleFile.h"
#include "engine/core/memory/BlockPoolAllocated.h"
#include "engine/core/recording/RecordingFileName.h"

#include "base/core/Exception.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace engine {

// The three jobs. Their records come from the engine's block pools, so posting allocates nothing
// from the heap while the pools have room; the thread deletes them after running them.
struct SampleBackgroundWriter::OpenJob final : SampleWriterJob, BlockPoolAllocated
{
    SampleBackgroundWriter* writer;
    std::shared_ptr<const std::string> directory;
    base::core::String directoryText; // used when `directory` is null
    std::shared_ptr<const std::string> baseName;
    std::int32_t streamId;
    std::int32_t number;
    SampleFileFormat format;

    void run() override
    {
        // Converting the text here keeps the work and its memory off the audio thread.
        writer->openFile(directory ? *directory : directoryText.toUtf8(), baseName.get(), number, streamId,
                         format);
        // This has to be the last step: once the count reaches 0 a waiting destructor may go on,
        // and the writer may be gone.
        writer->jobDone();
    }
};

struct SampleBackgroundWriter::WriteJob final : SampleWriterJob, BlockPoolAllocated
{
    SampleBackgroundWriter* writer;
    float* left;
    float* right;
    std::int32_t frames;

    void run() override
    {
        writer->writeChunk(left, right, frames);
        writer->jobDone();
    }
};

struct SampleBackgroundWriter::FinishJob final : SampleWriterJob, BlockPoolAllocated
{
    SampleBackgroundWriter* writer;

    void run() override
    {
        writer->finishFile();
        writer->jobDone();
    }
};

SampleBackgroundWriter::SampleBackgroundWriter(SampleWriter& thread)
    : thread_(thread), pool_(thread.chunkPool()), blocks_{std::make_unique<float[]>(blockFrames),
                                                          std::make_unique<float[]>(blockFrames)}
{
    // Room for one full stereo block, 4096 * 2 = 8192 floats, so writeChunk can fill it without
    // resizing.
    interleaved_.resize(std::size_t(blockFrames) * 2);
}

SampleBackgroundWriter::~SampleBackgroundWriter()
{
    waitForQueuedJobs();
}

void SampleBackgroundWriter::waitForQueuedJobs() noexcept
{
    // Jobs still queued point at this writer: wait until the thread has run them. A thread that
    // does not run (not started, or ended) deletes them unrun, never touching the writer.
    while (outstanding_.load(std::memory_order_acquire) > 0 && thread_.isRunning())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void SampleBackgroundWriter::jobDone() noexcept
{
    // Release: everything the job did happens before the destructor's acquire sees the count.
    outstanding_.fetch_sub(1, std::memory_order_release);
}

void SampleBackgroundWriter::onFileFinished(std::int32_t, std::int64_t) {}

bool SampleBackgroundWriter::post(std::unique_ptr<SampleWriterJob> job) noexcept
{
    // Counted before posting, because the thread may run the job and count it down before tryPost
    // returns. Counting afterwards could let the destructor see 0 with a job still queued.
    outstanding_.fetch_add(1, std::memory_order_relaxed);
    // tryPost hands the job back when it is refused, so null means success. A returned job is a
    // temporary here and is freed at once.
    if (!thread_.tryPost(std::move(job)))
        return true;
    outstanding_.fetch_sub(1, std::memory_order_relaxed);
    refused_.fetch_add(1, std::memory_order_relaxed);
    return false;
}

std::unique_ptr<SampleWriterJob>
SampleBackgroundWriter::postOrKeep(std::unique_ptr<SampleWriterJob> job) noexcept
{
    outstanding_.fetch_add(1, std::memory_order_relaxed);
    // Here a refused job survives in the caller's hands, unlike in post, and the refusal is left
    // for the caller to count.
    job = thread_.tryPost(std::move(job));
    if (job)
        outstanding_.fetch_sub(1, std::memory_order_relaxed);
    return job;
}

void SampleBackgroundWriter::start(std::int32_t streamId, std::shared_ptr<const std::string> directory,
                                   std::shared_ptr<const std::string> baseName, std::int32_t number,
                                   std::int32_t sampleRate, std::int32_t channels,
                                   std::int32_t skipFrames) noexcept
{
    startStream(streamId, std::move(directory), nullptr, std::move(baseName), number, sampleRate, channels,
                skipFrames);
}

void SampleBackgroundWriter::start(std::int32_t streamId, const base::core::String& directory,
                                   std::shared_ptr<const std::string> baseName, std::int32_t number,
                                   std::int32_t sampleRate, std::int32_t channels,
                                   std::int32_t skipFrames) noexcept
{
    startStream(streamId, nullptr, &directory, std::move(baseName), number, sampleRate, channels, skipFrames);
}

void SampleBackgroundWriter::startStream(std::int32_t streamId, std::shared_ptr<const std::string> directory,
                                         const base::core::String* directoryText,
                                         std::shared_ptr<const std::string> baseName, std::int32_t number,
                                         std::int32_t sampleRate, std::int32_t channels,
                                         std::int32_t skipFrames) noexcept
{
    streamId_ = streamId;
    framesOffered_ = 0;
    fill_ = 0;
    skip_ = std::max(skipFrames, 0);
    tail_ = skip_;
    format_ = SampleFileFormat{0, PCM24, channels, sampleRate};
    // Behind a finish that still waits, the open would come first and replace the file that the
    // finish must close: the stream is dropped instead.
    dropping_ = !retryPending();
    auto job = std::unique_ptr<OpenJob>(dropping_ ? nullptr : new OpenJob);
    if (!job) {
        dropping_ = true;
        return;
    }
    job->writer = this;
    job->directory = std::move(directory);
    // The pointer refers to the caller's string and is good only during this call, so the job
    // takes its own copy.
    if (directoryText)
        job->directoryText = *directoryText;
    job->baseName = std::move(baseName);
    job->streamId = streamId;
    job->number = number;
    // The job keeps a copy because a later start may overwrite format_ before the thread gets to
    // this job.
    job->format = format_;
    // Without its open job the stream's blocks would land in the writer's previous file.
    dropping_ = !post(std::move(job));
}

void SampleBackgroundWriter::appendSamples(const AudioBuffer& buffer, std::int32_t first,
                                           std::int32_t count) noexcept
{
    // Counted before the checks below, so skipped frames, dropped streams and unsupported channel
    // counts still move the total on.
    framesOffered_ += std::uint64_t(std::max(count, 0));
    const std::int32_t channels = format_.channels;
    if (channels != 1 && channels != 2)
        return;
    const float* data = buffer.data();
    const std::int32_t stride = buffer.stride;
    // A mono buffer recorded as stereo repeats its one channel; the constant form (stride 0)
    // repeats its one frame.
    const std::int32_t rightChannel = buffer.channels > 1 ? 1 : 0;
    for (std::int32_t frame = first; frame < first + count; ++frame) {
        // The skip runs across calls: with 100 frames to skip and calls of 64, the first call
        // stores nothing and the second drops 36 and stores 28.
        if (skip_ > 0) {
            --skip_;
            continue;
        }
        // Samples are interleaved: with a stride of 2, frame 3 starts at data[6] and its right
        // channel is data[7].
        const float* at = data + std::size_t(frame) * std::size_t(stride);
        blocks_[0][fill_] = at[0];
        if (channels == 2)
            blocks_[1][fill_] = at[stride == 0 ? 0 : rightChannel];
        // flushBlock sets fill_ back to 0 on each of its paths, so the index never passes the
        // block's end. After 5000 frames one block of 4096 is handed on and 904 frames wait for
        // the next call or for finish.
        if (++fill_ == blockFrames)
            flushBlock();
    }
}

void SampleBackgroundWriter::flushBlock() noexcept
{
    if (fill_ == 0)
        return;
    if (dropping_) {
        fill_ = 0;
        return;
    }
    // A channel the pool cannot serve stays null and the job is still posted, so the thread can
    // write silence of the same length and later audio keeps its place in time.
    float* taken[2] = {nullptr, nullptr};
    const std::int32_t channels = format_.channels == 2 ? 2 : 1;
    for (std::int32_t c = 0; c < channels; ++c) {
        taken[c] = pool_.allocate();
        if (taken[c])
            std::memcpy(taken[c], blocks_[c].get(), std::size_t(fill_) * sizeof(float));
        else
            underruns_.fetch_add(1, std::memory_order_relaxed);
    }
    auto job = std::unique_ptr<WriteJob>(new WriteJob);
    if (job) {
        job->writer = this;
        job->left = taken[0];
        job->right = taken[1];
        job->frames = fill_;
    }
    // Until a job is accepted the pool blocks belong to this method. Freeing a refused job does
    // not return them, as it holds only plain pointers, so they are released here.
    if (!job || !post(std::move(job))) {
        pool_.release(taken[0]);
        pool_.release(taken[1]);
    }
    fill_ = 0;
}

void SampleBackgroundWriter::finish() noexcept
{
    // The partial block goes first, so that its write job is queued ahead of the job that closes
    // the file.
    flushBlock();
    if (!dropping_ && retryPending()) {
        auto job = std::unique_ptr<FinishJob>(new FinishJob);
        if (job) {
            job->writer = this;
            // A refused finish waits for the next call: the thread must close the file in the end.
            pendingFinish_ = postOrKeep(std::move(job));
            if (pendingFinish_)
                refused_.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // From here isIdle is true. tail_ is left alone, so tailCount keeps its value after the stream
    // ends.
    streamId_ = -1;
    framesOffered_ = 0;
    skip_ = 0;
    dropping_ = false;
}

bool SampleBackgroundWriter::retryPending() noexcept
{
    // A refused job comes straight back into pendingFinish_. Repeated refusals are not added to
    // refused_, so one finish counts once however often it is retried.
    if (pendingFinish_)
        pendingFinish_ = postOrKeep(std::move(pendingFinish_));
    return !pendingFinish_;
}

void SampleBackgroundWriter::openFile(const std::string& directory, const std::string* baseName,
                                      std::int32_t number, std::int32_t streamId,
                                      const SampleFileFormat& format)
{
    // Set before anything can fail, so the finish job reports this stream's id even when no file
    // was made.
    finishedStreamId_ = streamId;
    // Dropping the old file first means that after a failed open the write jobs find no file,
    // rather than adding to the previous recording.
    file_.reset();
    // This text is used only when the base name is null; otherwise makeRecordingFileName replaces
    // it with its own reason when it refuses.
    std::string why = "the recording has no file-name provider";
    const std::optional<std::string> path =
        baseName ? makeRecordingFileName(directory, *baseName, number, &why) : std::nullopt;
    if (!path) {
        std::fprintf(stderr, "Sample writer: recording %d not written: %s\n", static_cast<int>(streamId),
                     why.c_str());
        path_.clear();
        return;
    }
    path_ = *path;
    try {
        ensureParentFolder(path_);
        // The file is built in a local and moved to file_ only once open has succeeded, so an
        // exception leaves file_ null.
        auto file = std::make_unique<WaveSampleFile>();
        file->setFormat(format);
        file->open(base::core::String::fromUtf8(path_.c_str()), 0, WaveSampleFile::write);
        file_ = std::move(file);
    } catch (const base::core::Exception& e) {
        std::fprintf(stderr, "Sample writer: recording %d not written: %s\n", static_cast<int>(streamId),
                     e.getMessage().toUtf8().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Sample writer: recording %d not written: %s\n", static_cast<int>(streamId),
                     e.what());
    }
}

void SampleBackgroundWriter::writeChunk(float* left, float* right, std::int32_t frames)
{
    if (file_ && file_->isOpen()) {
        try {
            if (file_->channelCount() == 1) {
                if (left)
                    file_->writeInterleaved(left, frames);
                else
                    file_->writeSilence(frames);
            } else if (left && right) {
                for (std::int32_t i = 0; i < frames; ++i) {
                    interleaved_[std::size_t(i) * 2] = left[i];
                    interleaved_[std::size_t(i) * 2 + 1] = right[i];
                }
                file_->writeInterleaved(interleaved_.data(), frames);
            } else {
                file_->writeSilence(frames);
            }
        } catch (const std::exception&) {
            // A failed append is remembered by the file and reported when it closes.
        }
    }
    // The job handed these blocks over, so they go back to the pool even when there is no open
    // file to write to.
    pool_.release(left);
    pool_.release(right);
}

void SampleBackgroundWriter::finishFile()
{
    std::int64_t frames = 0;
    if (file_ && file_->isOpen()) {
        try {
            file_->close();
        } catch (const base::core::Exception& e) {
            std::fprintf(stderr, "Sample writer: %s\n", e.getMessage().toUtf8().c_str());
        }
        // Read after closing, and also when closing reported an error. Without an open file the
        // count stays 0, and the callback below is still made.
        frames = std::int64_t(file_->frameCount());
    }
    onFileFinished(finishedStreamId_, frames);
}

} // namespace engine
