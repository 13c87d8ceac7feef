#pragma once

#include <cstdint>
#include <span>

namespace engine {

class SampleStream;

// One warp marker of an audio note: a beat of the clip pinned to a time of the file.
struct WarpMarker
{
    double beatTime;   // beats of the clip
    double sampleTime; // seconds into the file
};

// What the audio player reads of an audio note event: the file's stream and the note's warp
// settings. The document's audio note event nodes implement it; the player reads it on the audio
// thread while the note plays, and keeps the two lists' spans until the next start or stop, so the
// implementer must not move their storage in between.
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
    // Ascending beat times.
    virtual std::span<const WarpMarker> warpMarkers() const = 0;
    // Onset times in seconds, ascending.
    virtual std::span<const double> onsetTimes() const = 0;

protected:
    ~AudioNoteSource() = default;
};

} // namespace engine
