#pragma once

#include <cstdint>

namespace engine {

class AudioPlayerProcessor;
class SampleStream;

// One warp marker of an audio note: a beat of the clip pinned to a time of the file.
struct WarpMarker
{
    double beatTime;   // beats of the clip
    double sampleTime; // seconds into the file
};

// What the audio player reads of an audio note event: the file's stream, the note's warp settings,
// its warp markers and its sample's onsets. The document's audio note event nodes implement it.
// The player reads it on the audio thread, keeps it from a start to the next start or stop and
// reads the two lists afresh at every grain, so an edit of a playing note's markers or onsets
// takes effect at once; the implementer keeps its lists readable without allocating or locking.
//
// The note knows the players that read it (an intrusive list, linked at a start and unlinked at a
// stop, on the audio thread), so that no player's reference outlives it: a note removed from the
// document calls letPlayersGo on the audio thread as the removal applies, and each player stops at
// once, fading out of the stream it holds; a note deleted still read (both on the model thread
// once the audio thread has let go of them, as at teardown) unlinks its players the same way.
class AudioNoteSource
{
public:
    enum WarpMode : std::int32_t {
        raw = 0,
        stretch = 1,
        repitch = 2,
        stretchSubbands = 3,
    };
    enum OnsetMode : std::int32_t {
        onsetsOff = 0,
        onsetsSoft = 1,
        onsetsHard = 2,
    };

    // The stream of the note's file; null when the file failed to load. The node's media item
    // reference keeps it alive.
    virtual SampleStream* stream() const = 0;
    virtual std::int32_t warpMode() const = 0;
    // 0 small, 1 normal, 2 large.
    virtual std::int32_t warpGrainSize() const = 0;
    virtual std::int32_t preserveOnsetsMode() const = 0;
    virtual bool previewOnsets() const = 0;
    virtual bool reverse() const = 0;
    // Seconds into the file where the note begins.
    virtual double sampleStartTime() const = 0;
    // The warp markers in ascending beat times; index 0 .. warpMarkerCount() - 1.
    virtual std::int32_t warpMarkerCount() const = 0;
    virtual WarpMarker warpMarker(std::int32_t index) const = 0;
    // The onsets of the note's sample, seconds into the file, ascending; index 0 .. onsetCount() - 1.
    virtual std::int32_t onsetCount() const = 0;
    virtual double onsetTime(std::int32_t index) const = 0;

    // Audio thread: every player reading the note stops reading it now.
    void letPlayersGo() const noexcept;
    bool isRead() const noexcept { return firstReader_ != nullptr; }

protected:
    AudioNoteSource() = default;
    // A copy has no readers of its own.
    AudioNoteSource(const AudioNoteSource&) noexcept {}
    AudioNoteSource& operator=(const AudioNoteSource&) noexcept { return *this; }
    ~AudioNoteSource();

private:
    friend class AudioPlayerProcessor;
    mutable AudioPlayerProcessor* firstReader_ = nullptr;
};

} // namespace engine
