#pragma once
// The demo song: 16 bars at 120 beats a minute in 4/4, as the document text that tenvol-appserver
// serves to the engine, with its render task (the mix and one stem per track) in the render queue.
//
// The text names its files through the placeholder "@OUTPUT@" (the output folder), which
// songTextForFolder() replaces before the document is served.

#include <array>
#include <cstddef>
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

// The drum pitches and the samples the drum track plays (relative to the output folder): one pad of
// the drum machine each, a sampler on the sample at its gain. The closed hat chokes the open hat.
inline constexpr std::int32_t kick = 36;
inline constexpr std::int32_t snare = 38;
inline constexpr std::int32_t hat = 42;
inline constexpr std::int32_t openHat = 46;
struct DrumSample
{
    std::int32_t pitch;
    const char* file;
    double gainDb;
    double seconds; // the sample's length: its pad plays all of it
};
inline constexpr std::array<DrumSample, 4> drumSamples = {{{kick, "samples/kick.wav", 0, 0.4},
                                                           {snare, "samples/snare.wav", -2, 0.25},
                                                           {hat, "samples/hat.wav", -8, 0.08},
                                                           {openHat, "samples/open-hat.wav", -10, 0.6}}};
struct DrumChokePair
{
    std::int32_t source;      // the key whose note-on chokes
    std::int32_t destination; // the pad it silences
};
inline constexpr DrumChokePair drumChoke = {hat, openHat};
// The samplers' fade of a released or choked voice, in seconds.
inline constexpr double drumRelease = 0.01;

// The return track's delay: time in seconds (a dotted eighth), feedback, and the wet share of its
// output (all of it: the return plays only echoes).
inline constexpr double delayTime = 0.375;
inline constexpr double delayFeedback = 0.35;
inline constexpr double delayMix = 1.0;

inline constexpr const char* mixFile = "mix.wav";
// The master mixer's volume: the summed tracks peak a few decibels below full scale.
inline constexpr double masterVolume = 0.7;

// The song cut to its first `bars` bars: drums (a drum machine of four sampler pads), bass and pad
// (the atom instrument; the pad with a send to the delay return), the delay return track (a delay
// device); the bass's volume lane; the render range 0 to bars * 4 beats.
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

// text with every module's sleep switched off (a "sleep_level_threshold" of -200 dB), so that no
// device ever goes to sleep; `replaced` counts the thresholds changed.
std::string withSleepSwitchedOff(std::string text, std::size_t* replaced = nullptr);

} // namespace tenvol::demo
