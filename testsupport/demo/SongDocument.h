#pragma once
// The demo song: 16 bars at 120 beats a minute in 4/4, as the document text that tenvol-appserver
// serves to the engine, with its render task (the mix and one stem per track) in the render queue.
//
// The text names its files through the placeholder "@OUTPUT@" (the output folder), which
// songTextForFolder() replaces before the document is served.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tenvol::demo {

inline constexpr double tempo = 120; // beats a minute
inline constexpr std::int32_t beatsPerBar = 4;
inline constexpr std::int32_t songBars = 16;
inline constexpr std::string_view outputPlaceholder = "@OUTPUT@";
inline constexpr std::int32_t progressCell = 0; // the render task's progress cell in the meter memory

// A note of the song: beats from the song's start.
struct SongNote
{
    double time = 0;
    double duration = 0;
    std::int32_t pitch = 60;
    double velocity = 0.8;
};

// One automation point of the volume lane: beat and value.
struct SongPoint
{
    double time = 0;
    double value = 0;
};

// One track of the song and the file its stem renders into (relative to the output folder).
struct SongTrack
{
    std::string name;
    std::string stemFile;
    std::vector<SongNote> notes;
    double volume = 1; // the track mixer's volume (the bass's lane overrides it as it plays)
};

// The drum pitches and the samples the drum track plays (relative to the output folder).
inline constexpr std::int32_t kick = 36;
inline constexpr std::int32_t snare = 38;
inline constexpr std::int32_t hat = 42;
struct DrumSample
{
    std::int32_t pitch;
    const char* file;
};
inline constexpr std::array<DrumSample, 3> drumSamples = {
    {{kick, "samples/kick.wav"}, {snare, "samples/snare.wav"}, {hat, "samples/hat.wav"}}};

inline constexpr const char* mixFile = "mix.wav";

// The song cut to its first `bars` bars: drums, bass, pad (with a send to the delay return), the
// delay return track; the bass's volume lane; the render range 0 to bars * 4 beats.
struct Song
{
    std::int32_t bars = songBars;
    std::vector<SongTrack> tracks;     // drums, bass, pad, then the return track (no notes)
    std::vector<SongPoint> bassVolume; // the bass mixer's volume lane
    double sendAmount = 0;             // the pad's send to the return track
    double endBeat() const { return double(bars) * beatsPerBar; }
    double seconds() const { return endBeat() * 60.0 / tempo; }
};

Song song(std::int32_t bars = songBars);

// The document text of song(bars), as the json_io writer writes it, with its paths under
// "@OUTPUT@".
std::string songDocumentText(std::int32_t bars = songBars);

// text with "@OUTPUT@" replaced by folder (escaped for a JSON string).
std::string songTextForFolder(const std::string& text, const std::string& folder);

} // namespace tenvol::demo
