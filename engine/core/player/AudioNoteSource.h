#pragma once

#include <cstdint>

namespace engine {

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
// takes effect at once; the implementer keeps the note alive, and its lists readable without
// allocating or locking, while the note plays.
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

protected:
    ~AudioNoteSource() = default;
};

} // namespace engine
