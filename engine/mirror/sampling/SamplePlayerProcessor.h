#pragma once

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/Event.h"
#include "engine/mirror/atoms/AtomProcessor.h"

#include <cstdint>
#include <memory>

namespace engine {
class SampleStream;
class SimpleSamplePrimeLocation;
} // namespace engine

namespace kvl::mirror {
class SamplerResourceData;
class SingleSampleResourceData;
} // namespace kvl::mirror

namespace kvl::mirror {

// One monophonic sampler voice (the atom framework makes one per voice). Every note-on asks the
// current resource data for the sample of its key and velocity and streams that file, resampled by
// the engine's 16-tap windowed sinc, pitched by key tracking and the pitch input, looped or
// reversed, with a 1 ms fade to silence at the end of an unlooped region. Note-offs only lower the
// sample's play count; envelopes belong to other atoms.
//
// Ports: inport 0 the resource data (pointer events, the last one of a slice counts), 1 note
// triggers, 2 pitch offset in semitones (read at each segment start), 3 start offset, 4 loop start
// offset (fractions of the region, read at frame 0), 5 loop length factor (1 the whole loop; an
// inport without a source reads 1); outport 0 stereo audio, 1 boolean events: true as a voice
// starts, false once it is found silent. Positions are file frames in 32.32 fixed point.
//
// While the loop is on, the taps around its points come from the loop buffer in every segment, so
// the signal over the seam never depends on where slices fall. A region whose loop is empty or
// inverted plays unlooped, since a loop of no length would hold the voice on one frame. A loop
// buffer filled before its blocks were loaded (a note starts before its stream is primed) is filled
// again at the next segment, until it reads them. A voice whose sample left its resource data (a
// zone removed mid-note) ends at the next slice before anything of the sample is read, since the
// sample's node may already be deleted. Built on the model thread; processed on the audio thread.
class alignas(64) SamplePlayerProcessor final : public kvl::mirror::DynamicPortsAtomProcessor
{
public:
    static constexpr std::int64_t one = std::int64_t(1) << 32;
    static constexpr std::int32_t loopBufferFrames = 32;
    // Frames one read of a segment may cover; a longer segment reads per frame.
    static constexpr std::int32_t segmentReadFrames = 4096;

    SamplePlayerProcessor(const engine::ProcessorCreationRecord& record,
                          const engine::ProcessorCreationParameters& parameters = {});
    // Lets the prime location go (model thread).
    ~SamplePlayerProcessor() override;

    engine::ProcessFunction getProcessFunction() override;
    bool isInportOptional(std::int32_t) override { return true; }
    // Stops a sounding voice and reports it ended.
    void deactivate() override;
    void reset() noexcept override { deactivate(); }

    void process(const engine::BlockContext& context);

    // State, for tests and diagnostics.
    bool isPlaying() const noexcept { return playing_; }
    std::int64_t position() const noexcept { return position_; }
    std::int64_t increment() const noexcept { return increment_; }
    std::int64_t loopStart() const noexcept { return loopStart_; }
    std::int64_t loopEnd() const noexcept { return loopEnd_; }
    std::int64_t fadeStart() const noexcept { return fadeStart_; }
    float gain() const noexcept { return gain_; }
    float fadeStep() const noexcept { return fadeStep_; }
    bool loopEnabled() const noexcept { return loopEnabled_; }
    const kvl::mirror::SingleSampleResourceData* sampleData() const noexcept { return sample_; }
    const engine::SimpleSamplePrimeLocation& primeLocation() const noexcept { return *location_; }

private:
    struct Offsets
    {
        double start = 0;      // R
        double loopStart = 0;  // L
        double loopLength = 1; // F
    };

    void reportRunning(std::int32_t time, bool running) noexcept;
    void updateResource() noexcept;
    Offsets readOffsets() const noexcept;
    float inputAt(std::int32_t port, std::int32_t frame, float otherwise) const noexcept;
    // Start, end and loop of the sample data under the offsets; true when the loop moved.
    bool computeRegion(const Offsets& offsets) noexcept;
    std::int64_t incrementFor(float pitch) const noexcept;
    void startNote(const engine::NoteTriggerEvent& trigger, float pitch, const Offsets& offsets) noexcept;
    void stop() noexcept;
    void updatePrimeWindow() noexcept;
    void fillLoopBuffer() noexcept;
    void render(float* out, std::int32_t from, std::int32_t to) noexcept;
    void renderBulk(engine::SampleStream& stream, float* out, std::int32_t from, std::int32_t to) noexcept;
    void renderPerFrame(engine::SampleStream& stream, float* out, std::int32_t from, std::int32_t to,
                        bool crossing) noexcept;
    void advance(bool crossing) noexcept;
    // Whether integer positions low to high come near enough to a loop point for the loop buffer's
    // taps.
    bool touchesSeam(std::int64_t low, std::int64_t high) const noexcept;

    bool supported_ = false;
    kvl::mirror::SamplerResourceData* resource_ = nullptr;
    engine::SimpleSamplePrimeLocation* location_;
    std::int64_t position_ = 0;
    std::int64_t increment_ = 0;
    kvl::mirror::SingleSampleResourceData* sample_ = nullptr;
    std::uint32_t removalsSeen_ = 0;      // the resource data's removal count as sample_ was chosen
    std::unique_ptr<float[]> loopBuffer_; // 32 floats per file channel, two channels
    std::unique_ptr<float[]> scratch_;    // two channels of segmentReadFrames
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    std::int64_t fadeStart_ = 0;
    std::int64_t loopStart_ = 0;
    std::int64_t loopEnd_ = 0;
    bool loopEnabled_ = false;
    bool loopBufferStale_ = false; // filled while its blocks were not loaded: filled again
    bool reverse_ = false;
    float fileRate_ = 0;
    std::int32_t primeWindow_;
    std::int32_t channels_ = 0;
    bool playing_ = false;
    bool loopedOnce_ = false;
    std::int32_t key_ = 0;
    float pitchOffset_ = 0;
    float gain_ = 1;
    float fadeStep_ = 0;
    bool fading_ = false;
    bool running_ = false;
    bool activityIsParameter_ = false;
    double rateReciprocal_ = 0;
    float pitch_ = 0;
};

} // namespace kvl::mirror
