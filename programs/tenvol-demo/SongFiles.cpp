/*
 * Makes the drum samples the song plays, and reads back, measures, draws and compares the audio
 * files rendered from it. Samples are synthesized in memory and written through libsndfile, which
 * also loads the rendered files into Rendered. The list of the mix and its stems comes from one
 * function, so that clearing old files and summing up new ones cover the same set. The picture
 * joins a spectrogram made by the sox program with a waveform drawn by cairo.
 */
#include "programs/tenvol-demo/SongFiles.h"

#include <cairo.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace tenvol::demo {

namespace {

constexpr int sampleRate = 44100;

// Takes a linear level: 1 gives 0 dB and 0.5 gives about -6. Zero gives minus infinity, which the
// summary prints as -inf.
double toDb(double level)
{
    return level > 0 ? 20 * std::log10(level) : -std::numeric_limits<double>::infinity();
}

void writeMono(const std::string& path, const std::vector<float>& samples)
{
    SF_INFO info{};
    info.samplerate = sampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // Given a null file, sf_strerror() reports why the last open failed, as there is no handle to
    // ask.
    if (!file)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // libsndfile scales floats from -1 to 1 to the 24-bit range; drum() stays within 0.9.
    sf_write_float(file, samples.data(), sf_count_t(samples.size()));
    sf_close(file);
}

// A decaying sine gliding from `from` to `to` Hz, with a noise burst of `noise` at its start, faded
// out over its last 20 ms.
std::vector<float> drum(double seconds, double from, double to, double decay, double noise, double noiseDecay,
                        std::uint32_t seed)
{
    // The length is cut to whole samples: 0.25 s gives 11025.
    std::vector<float> samples(std::size_t(seconds * sampleRate));
    // The seed is fixed by the caller, so the same build writes the same noise each time.
    std::minstd_rand random(seed);
    std::uniform_real_distribution<double> white(-1, 1);
    double phase = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double t = double(i) / sampleRate;
        // The pitch starts at `from` and closes in on `to` with a time constant of 40 ms: the kick
        // goes from 160 Hz to about 90 Hz after 40 ms and settles at 50. Because it changes, the
        // phase is summed step by step, which keeps the wave continuous.
        const double frequency = to + (from - to) * std::exp(-t / 0.04);
        phase += 2 * std::numbers::pi * frequency / sampleRate;
        const double tone = std::sin(phase) * std::exp(-t / decay);
        const double hiss = noise * white(random) * std::exp(-t / noiseDecay);
        // Tone and noise together can exceed 1, so the sum is clamped first and then scaled; no
        // sample is louder than 0.9.
        samples[i] = float(0.9 * std::clamp(tone + hiss, -1.0, 1.0));
    }
    // The last 20 ms fade out, so that the sample ends without a click.
    const std::size_t fade = std::min(samples.size(), std::size_t(0.02 * sampleRate));
    // Counts back from the end: the last sample is multiplied by 0, the one halfway through the
    // fade by 0.5, and the gain nears 1 where the fade begins. A sound shorter than 20 ms fades
    // over its whole length.
    for (std::size_t i = 0; i < fade; ++i)
        samples[samples.size() - 1 - i] *=
            float(0.5 - 0.5 * std::cos(std::numbers::pi * double(i) / double(fade)));
    return samples;
}

// Runs a program with arguments; true when it exits 0.
bool runProgram(const std::vector<std::string>& arguments)
{
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // execvp() needs a list that ends in a null pointer. The entries point into `arguments`,
        // which must hold at least the program's name.
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached when the program could not be started. _exit() leaves without flushing output
        // buffers copied from the parent, which would otherwise be written twice; 127 counts as
        // failure below.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is started again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal has no exit code and counts as failed.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

// The highest absolute value over all channels; an empty file gives minus infinity.
double Rendered::peakDb() const
{
    float peak = 0;
    for (float sample : samples)
        peak = std::max(peak, std::abs(sample));
    return toDb(peak);
}

double Rendered::rmsDb() const
{
    // Summed in double, since a long file adds millions of small squares that a float would lose.
    double sum = 0;
    for (float sample : samples)
        sum += double(sample) * sample;
    return samples.empty() ? toDb(0) : toDb(std::sqrt(sum / double(samples.size())));
}

Rendered readRendered(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        throw std::runtime_error("libsndfile cannot read " + path + ": " + sf_strerror(nullptr));
    Rendered rendered;
    rendered.frames = info.frames;
    rendered.rate = info.samplerate;
    rendered.channels = info.channels;
    rendered.format = info.format;
    rendered.samples.resize(std::size_t(info.frames * info.channels));
    // The buffer is first sized from the header, then cut to what was really read. The call counts
    // frames, so the result is multiplied by the channels.
    rendered.samples.resize(
        std::size_t(sf_readf_float(file, rendered.samples.data(), info.frames) * info.channels));
    sf_close(file);
    return rendered;
}

std::vector<std::string> renderedFiles(const std::string& folder, const Song& song)
{
    std::vector<std::string> files{folder + "/" + mixFile};
    for (const SongTrack& track : song.tracks)
        files.push_back(folder + "/" + track.stemFile);
    return files;
}

void removeRenderedFiles(const std::string& folder, const Song& song)
{
    // Removing a file that does not exist is no error, so this also works before the first render.
    for (const std::string& file : renderedFiles(folder, song))
        std::filesystem::remove(file);
    std::filesystem::remove(folder + "/mix.png");
}

void writeDrumSamples(const std::string& folder)
{
    std::filesystem::create_directories(folder + "/samples");
    for (const DrumSample& sample : drumSamples) {
        std::vector<float> samples;
        // The pitch picks the recipe, and the last branch is the open hat. Both hats are mostly
        // noise with a 2 ms tone; their noise decay, 0.02 against 0.15 s, is what tells them
        // apart.
        if (sample.pitch == kick)
            samples = drum(sample.seconds, 160, 50, 0.15, 0.1, 0.004, 1);
        else if (sample.pitch == snare)
            samples = drum(sample.seconds, 260, 180, 0.06, 0.7, 0.07, 2);
        else if (sample.pitch == hat)
            samples = drum(sample.seconds, 8000, 8000, 0.002, 0.6, 0.02, 3);
        else
            samples = drum(sample.seconds, 7000, 7000, 0.002, 0.6, 0.15, 4);
        const std::string path = folder + "/" + sample.file;
        // Removing first makes the sample a new file, so a process that still has the old one open
        // keeps its old contents.
        std::filesystem::remove(path);
        writeMono(path, samples);
    }
}

void printSummary(std::ostream& out, const std::string& folder, const Song& song)
{
    out << std::left << std::setw(24) << "file" << std::right << std::setw(10) << "length" << std::setw(10)
        << "rate" << std::setw(10) << "peak" << std::setw(10) << "RMS"
        << "\n";
    // These settings stay on the stream after the function returns.
    out << std::fixed << std::setprecision(1);
    for (const std::string& path : renderedFiles(folder, song)) {
        const std::string name = std::filesystem::path(path).filename().string();
        // A file that cannot be read gets its error in place of the figures, and the other files
        // are still listed.
        try {
            const Rendered file = readRendered(path);
            out << std::left << std::setw(24) << name << std::right << std::setw(8)
                << double(file.frames) / std::max(file.rate, 1) << " s" << std::setw(10) << file.rate
                << std::setw(6) << file.peakDb() << " dBFS" << std::setw(6) << file.rmsDb() << " dBFS\n";
        } catch (const std::exception& e) {
            out << std::left << std::setw(24) << name << " " << e.what() << "\n";
        }
    }
    out << "(-inf: the file is silent)\n";
}

std::string drawPicture(const std::string& folder)
{
    const std::string mix = folder + "/" + mixFile;
    const std::string spectrogram = folder + "/mix-spectrogram.png";
    const std::string picture = folder + "/mix.png";
    // "remix -" mixes the channels into one, so there is one spectrogram. If sox is missing or
    // fails, the result is an empty string and no picture.
    if (!runProgram({"sox", mix, "-n", "remix", "-", "spectrogram", "-x", "1000", "-y", "257", "-t", "mix",
                     "-o", spectrogram}))
        return {};
    cairo_surface_t* lower = cairo_image_surface_create_from_png(spectrogram.c_str());
    // The image is in memory by now, so the intermediate file can go whether or not it loaded.
    std::filesystem::remove(spectrogram);
    if (cairo_surface_status(lower) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(lower);
        return {};
    }
    // Taken from the image and not from the 1000 asked for, as sox adds room for axes around the
    // plot.
    const int width = cairo_image_surface_get_width(lower);
    const int waveHeight = 200;
    const int height = waveHeight + cairo_image_surface_get_height(lower);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.08, 0.08, 0.1);
    cairo_paint(cr);

    // The waveform: each column's lowest and highest sample of the channels' mean.
    const Rendered rendered = readRendered(mix);
    const std::int64_t frames = rendered.frames;
    const int channels = std::max(rendered.channels, 1);
    cairo_set_source_rgb(cr, 0.35, 0.8, 0.95);
    cairo_set_line_width(cr, 1);
    for (int x = 0; x < width && frames > 0; ++x) {
        const std::int64_t from = frames * x / width;
        // Each column covers at least one frame, so a file with fewer frames than columns still
        // draws. With 1411200 frames and 1000 columns, column 1 would cover frames 1411 to 2821.
        const std::int64_t to = std::max(from + 1, frames * (x + 1) / width);
        // Both start at 0, so every line touches the centre.
        float low = 0;
        float high = 0;
        for (std::int64_t f = from; f < to && f < frames; ++f) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += rendered.samples[std::size_t(f * channels + c)];
            low = std::min(low, sum / float(channels));
            high = std::max(high, sum / float(channels));
        }
        const double middle = waveHeight / 2.0;
        // y grows downwards, so louder positive samples get smaller values: 1 lands at 100 - 96 =
        // 4 and -1 at 196. The extra pixel below keeps silence visible as a thin line, and the 0.5
        // centres the line on its column.
        cairo_move_to(cr, x + 0.5, middle - high * (middle - 4));
        cairo_line_to(cr, x + 0.5, middle - low * (middle - 4) + 1);
    }
    cairo_stroke(cr);
    // The spectrogram goes directly under the 200 pixels of waveform.
    cairo_set_source_surface(cr, lower, 0, waveHeight);
    cairo_paint(cr);
    const bool written = cairo_surface_write_to_png(surface, picture.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(lower);
    return written ? picture : std::string();
}

RenderDifference differenceOf(const Rendered& a, const Rendered& b)
{
    const std::size_t channels = std::size_t(std::max(a.channels, 1));
    const std::size_t count = std::min(a.samples.size(), b.samples.size());
    // firstFrame starts at the number of frames compared, which is what it stays at when nothing
    // differs. The part by which one file is longer is not counted.
    RenderDifference difference{0, count / channels};
    for (std::size_t i = 0; i < count; ++i) {
        // An exact comparison, sample by sample, with a's channel count used for both. In stereo a
        // first mismatch at sample 5 is frame 2, and left and right count separately.
        if (a.samples[i] != b.samples[i]) {
            difference.firstFrame = std::min(difference.firstFrame, i / channels);
            ++difference.samples;
        }
    }
    return difference;
}

} // namespace tenvol::demo
