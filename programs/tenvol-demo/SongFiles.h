#pragma once
// The demo's files: the drum samples it synthesises, the rendered files read back with libsndfile,
// their summary and the picture of the mix.

#include "programs/tenvol-demo/SongDocument.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace tenvol::demo {

// A WAV file read back: its format and its frames, interleaved.
struct Rendered
{
    std::int64_t frames = 0;
    std::int32_t rate = 0;
    std::int32_t channels = 0;
    std::int32_t format = 0; // libsndfile's format word
    std::vector<float> samples;

    // Peak and RMS over every channel, in dBFS (-inf for silence).
    double peakDb() const;
    double rmsDb() const;
};

// How two renders of one length differ sample for sample: the samples that differ and the frame of
// the first (the length in frames when none does).
struct RenderDifference
{
    std::size_t samples = 0;
    std::size_t firstFrame = 0;
};
RenderDifference differenceOf(const Rendered& a, const Rendered& b);

// Throws std::runtime_error when libsndfile cannot read the file.
Rendered readRendered(const std::string& path);

// Every file the song's render writes, under folder: the mix, then the stems in track order.
std::vector<std::string> renderedFiles(const std::string& folder, const Song& song);
void removeRenderedFiles(const std::string& folder, const Song& song);

// The kick, snare, closed and open hat the drum track plays: mono, 24-bit, 44.1 kHz, under folder's
// "samples".
void writeDrumSamples(const std::string& folder);

// Length, peak and RMS of every rendered file.
void printSummary(std::ostream& out, const std::string& folder, const Song& song);

// Writes "mix.png" beside the mix: its waveform above sox's spectrogram of it. Returns the path,
// or nothing when sox or cairo could not make it.
std::string drawPicture(const std::string& folder);

} // namespace tenvol::demo
