#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/player/AudioNoteSource.h"
#include "engine/core/player/AudioPlayerVoice.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/Inport.h"
#include "engine/core/processors/expression/ValueRamp.h"

#include <array>
#include <cstdint>
#include <memory>

namespace engine {

struct ProcessSettings;

class SampleStream;
class SimpleSamplePrimeLocation;

// Plays the audio clips of one lane: the owner (one player per audio voice of a note lane) starts
// it at an audio note's start and queues stops and position changes; the note inport brings the
// note's transpose (kind 2), volume (3) and pan (4) ramps. The clip renders as overlapping grains
// of two voices read from the note's sample stream. "raw" plays the file at its own speed (the
// position in seconds), "repitch" follows the tempo with the pitch (the position in beats of the
// clip, mapped to the file through the warp markers), and the two stretch modes follow the tempo
// at the file's pitch, aligning every grain to the waveform it continues (per frequency band in
// "stretch_subbands") and resynchronising at onsets.
//
// Ports: event inport 0 (note events), stereo audio outport 0 of block size << rate shift frames.
// Built and destroyed on the model thread; everything else runs on the audio thread. The slice path
// allocates nothing: the prime location posts its media jobs (at a start and when a grain leaves
// its blocks) from a fixed set of its own, and a change the queue cannot take yet waits for the
// next grain.
class AudioPlayerProcessor final : public Processor
{
public:
    static constexpr std::int32_t commandSlots = 16;
    static constexpr std::int32_t workFloats = 1024;
    // Source frames a voice reads in one go per channel and signal.
    static constexpr std::int32_t readWindow = 4096;
    // A source speed beyond this many frames per output frame is taken as this one.
    static constexpr double maxIncrement = 1024.0;
    // "No onset ahead": the largest source frame.
    static constexpr std::int64_t noOnset = INT64_MAX;

    enum CommandKind : std::int32_t {
        setPosition = 0,
        stop = 1,
        unused = 2,
    };
    struct PlayerCommand
    {
        bool used = false;
        std::int32_t time = 0; // frame x 256 inside the current slice
        std::int32_t kind = unused;
        double value = 0; // the new position of a setPosition
        bool fade = false;
    };

    // Work memory: the alignment's two decimated signals, the reads that cross a block, and the
    // voices' read windows per channel and signal. What a player writes there it reads back within
    // the same process call, so players that one thread runs one after the other may share one
    // (the voices of a note lane do). Made on the model thread.
    struct Work
    {
        Work();
        std::unique_ptr<float[]> alignmentT;
        std::unique_ptr<float[]> alignmentS;
        std::unique_ptr<float[]> reads;
        std::unique_ptr<float[]> windows;
    };

    // With work memory of its own, or `work` shared with other players.
    AudioPlayerProcessor(const ProcessorCreationRecord& record,
                         const ProcessorCreationParameters& parameters = {},
                         std::shared_ptr<Work> work = nullptr);
    ~AudioPlayerProcessor() override;

    const Outport* getOutport(std::int32_t port) override { return port == 0 ? &output_ : nullptr; }
    Inport* getInport(std::int32_t port) override { return port == 0 ? &notes_ : nullptr; }
    std::int32_t inportCount() override { return 1; }
    std::int32_t outportCount() override { return 1; }
    bool isInportOptional(std::int32_t) override { return true; }
    ProcessFunction getProcessFunction() override;

    // An audio note starts at eventTime (frame x 256 of this slice); offset is beats into the clip,
    // seconds in "raw". A note without a stream queues its position and stays silent.
    void start(std::int32_t eventTime, bool fade, const AudioNoteSource& note, double offset) noexcept;
    void prepareStart(std::int32_t eventTime, SampleStream* stream, bool reverse, bool fade) noexcept;
    // Queue a command in the first free slot. A full table keeps a new stop in place of the oldest
    // pending stop; any other command that finds it full is dropped and counted.
    void queueStop(std::int32_t eventTime, bool fade) noexcept;
    void queueSetPosition(std::int32_t eventTime, double position) noexcept;
    // Stops at once, without a fade, and reads no note from now on: its owner goes, and deleting
    // the player on the model thread then touches no note's list of readers (which other players
    // change on the audio thread). Audio thread.
    void letNoteGo() noexcept { stopNow(false); }
    void process(const BlockContext& context) noexcept;

    // The player sounds while it has a stream or a voice in use.
    bool isSounding() const noexcept { return stream_ != nullptr || voiceInUse(); }
    bool voiceInUse() const noexcept { return voices_[0].inUse || voices_[1].inUse; }

    // The warp mapping over the playing note's markers (none, or an empty list, maps everything to
    // 0).
    double warpTimeAtBeat(double beat) const noexcept;
    double warpSlopeAtBeat(double beat) const noexcept;
    double warpBeatAtTime(double seconds) const noexcept;

    // The pan law: left x g(1 - pan), right x g(1 + pan).
    static float panGain(float x) noexcept { return 1.1805121f * x - 0.180356f * x * x; }
    // The offset j (0 .. count - 1) at which S[j ..] best matches the first n values of T.
    static std::int32_t findBestOffset(const float* t, const float* s, std::int32_t count,
                                       std::int32_t n) noexcept;
    // The longest search that keeps (L + 512) >> shift values inside a work buffer.
    static std::int32_t maxSearchLength(std::int32_t shift) noexcept { return (workFloats << shift) - 512; }
    // Which of the twelve frame loops renders the voice (1 to 12).
    static std::int32_t loopOf(const AudioPlayerVoice& voice) noexcept;

    void updateFadeLength(bool fromSettings) noexcept;
    std::int32_t grainLength(bool resync) const noexcept;
    void updateSearchLengths() noexcept;
    // Renders frames first .. first + n - 1 of one voice into the interleaved stereo output,
    // writing or adding.
    void renderVoices(AudioPlayerVoice& voice, float* out, std::int32_t first, std::int32_t n,
                      bool add) noexcept;

    // State that tests and the owner read.
    double position() const noexcept { return position_; }
    std::int32_t fadeLength() const noexcept { return fadeLen_; }
    std::int32_t warpMode() const noexcept { return warpMode_; }
    std::int32_t decimationShift() const noexcept { return shift_; }
    std::int32_t plainSearchLength() const noexcept { return searchLength_; }
    std::int32_t bandSearchLength(std::int32_t band) const noexcept
    {
        return bandSearchLength_[std::size_t(band)];
    }
    std::uint32_t droppedCommands() const noexcept { return droppedCommands_; }
    std::int32_t pendingCommands() const noexcept;
    AudioPlayerVoice& voice(std::int32_t index) noexcept { return voices_[std::size_t(index)]; }
    std::int32_t currentVoice() const noexcept { return current_; }
    double outputRate() const noexcept { return outputRate_; }
    // Test set-up: the source rate and mode without a note, for driving voices by hand.
    void setSourceForTest(SampleStream* stream, std::int32_t warpMode) noexcept;

private:
    friend class AudioNoteSource;
    // Reads `note` from now on (null: none), moving the player between the notes' reader lists.
    void readNote(const AudioNoteSource* note) noexcept;
    // Stops now: the stream and the note are let go, the voices cut or fade out of their streams.
    void stopNow(bool fade) noexcept;
    bool queueCommand(const PlayerCommand& command) noexcept;
    void runDueCommands(std::int32_t pos) noexcept;
    void handleNoteEvents() noexcept;
    bool handleCommands(const BlockContext& context, float* out, std::int32_t frames) noexcept;
    void applyVolumeAndPan(const BlockContext& context, float* out, std::int32_t frames) noexcept;
    double sourcePosition() const noexcept;
    void startGrain(const BlockContext& context, float transpose) noexcept;
    void primeAround(std::int64_t frame) noexcept;
    void alignBand(AudioPlayerVoice& voice, const AudioPlayerVoice& old, std::int32_t band, std::int64_t o,
                   bool resync) noexcept;
    // Sums the signal of band (or the plain channels) from source frame `from` into `count`
    // averages of 2^shift frames; false on a read underrun.
    bool decimate(std::int32_t band, std::int64_t from, std::int32_t frames, float* into) noexcept;
    std::int64_t nextOnset(std::int64_t frame, double& beat) const noexcept;
    void scheduleOnsetResync(const BlockContext& context, std::int32_t segmentStart,
                             std::int32_t& segmentEnd) noexcept;
    void mixVoices(float* out, std::int32_t first, std::int32_t n) noexcept;
    std::int32_t markerCount() const noexcept { return note_ ? note_->warpMarkerCount() : 0; }
    // The first marker whose beat time is not below the beat (markerCount() when none is).
    std::int32_t markerAtOrAfter(double beat) const noexcept;
    bool isStretchMode() const noexcept
    {
        return warpMode_ == AudioNoteSource::stretch || warpMode_ == AudioNoteSource::stretchSubbands;
    }

    EventInport notes_;
    AudioOutport output_;
    double outputRate_;
    // The engine's settings (fade and onset extension lengths); read on the audio thread.
    const ProcessSettings* settings_;

    std::array<AudioPlayerVoice, 2> voices_{};
    std::int32_t current_ = 0;
    SampleStream* stream_ = nullptr;
    std::array<PlayerCommand, commandSlots> commands_{};
    std::uint32_t droppedCommands_ = 0;
    double position_ = 0;

    std::int32_t warpMode_ = AudioNoteSource::raw;
    std::int32_t grainSize_ = 1;
    std::int32_t onsetMode_ = AudioNoteSource::onsetsOff;
    bool previewOnsets_ = false;
    bool reverse_ = false;
    bool subbands_ = false;
    // The note playing (its markers and onsets are read at every grain); null after a stop. The
    // player is linked into the note's list of readers while it is set (readNote).
    const AudioNoteSource* note_ = nullptr;
    AudioPlayerProcessor* nextReader_ = nullptr;

    double sourceRate_ = 0;
    double sourceFramesPerBeat_ = 0;
    ValueRamp transpose_;
    ValueRamp volume_;
    ValueRamp pan_;

    std::int32_t framesUntilGrain_ = 0;
    bool resync_ = false;
    bool fadeChanged_ = false;
    bool skipFadeIn_ = false;
    std::int32_t fadeLen_ = 16;
    std::int32_t searchLength_ = 0;
    std::array<std::int32_t, 4> bandSearchLength_{};
    std::int32_t shift_ = 3;
    std::int64_t resyncPosition_ = 0;
    std::int64_t nextOnset_ = noOnset;
    double nextOnsetBeat_ = 1e8;
    double beatOffset_ = 0;
    std::int32_t frameOffset_ = 0;
    std::int32_t firstGrainFrame_ = -1;

    std::shared_ptr<Work> work_;
    SimpleSamplePrimeLocation* location_;
};

} // namespace engine
