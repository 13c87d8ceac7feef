/*
 * Plays a note's sample through a set of voices and writes interleaved stereo. In each block the
 * note events become transposition, volume and pan ramps; while the player sounds, the block is
 * cut into slices in which due commands run, grains start, voices are mixed and the position
 * advances, and volume and pan are applied last. Starting a note empties the voices and queues its
 * position as a command, while a stop can let them fade. Positions are seconds for raw playback
 * and beats otherwise, mapped to file time through the note's warp markers. Players and notes are
 * linked so that either can go first.
 */
#include "engine/core/player/AudioPlayerProcessor.h"

#include "engine/core/dsp/ClearFloats.h"
#include "engine/core/dsp/InterpolationTables.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/media/SamplePrimeLocation.h"
#include "engine/core/media/SampleStream.h"
#include "engine/core/port/EventBuffer.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/runtime/EngineServices.h"

#include <algorithm>
#include <cmath>

namespace engine {

AudioPlayerProcessor::Work::Work()
    : alignmentT(new float[workFloats]()), alignmentS(new float[workFloats]()),
      reads(new float[std::size_t(workFloats) << 4]()), windows(new float[std::size_t(2 * 4 * readWindow)]())
{
}

// Each step of rateShift doubles both the block length and the output rate. A Work may be passed
// in and shared; renderVoices() uses its windows as scratch, so players that share one must not
// render at the same time.
AudioPlayerProcessor::AudioPlayerProcessor(const ProcessorCreationRecord& record,
                                           const ProcessorCreationParameters&, std::shared_ptr<Work> work)
    : output_(record.format.blockSize << record.rateShift, 2),
      outputRate_(double(record.format.sampleRate) * double(1 << record.rateShift)),
      settings_(&settingsOf(record.format.services)),
      work_(work ? std::move(work) : std::make_shared<Work>()), location_(new SimpleSamplePrimeLocation)
{
    buildInterpolationTables();
    for (AudioPlayerVoice& v : voices_)
        v.reset();
    transpose_.set({0, 0, 0, 0, 0});
    volume_.set({1, 1, 0, 0, 0});
    pan_.set({0, 0, 0, 0, 0});
    updateSearchLengths();
}

AudioPlayerProcessor::~AudioPlayerProcessor()
{
    readNote(nullptr);
    location_->release();
}

AudioNoteSource::~AudioNoteSource()
{
    // readNote(nullptr) takes the player at the head off the list, so the loop ends once the list
    // is empty.
    while (firstReader_)
        firstReader_->readNote(nullptr);
}

void AudioNoteSource::letPlayersGo() const noexcept
{
    while (firstReader_)
        firstReader_->stopNow(true);
}

void AudioPlayerProcessor::readNote(const AudioNoteSource* note) noexcept
{
    if (note_ == note)
        return;
    if (note_) {
        // link points at the pointer that leads to this player, so the head and a middle entry are
        // unlinked alike: with A, B, C and B leaving, A's nextReader_ becomes C.
        AudioPlayerProcessor** link = &note_->firstReader_;
        while (*link && *link != this)
            link = &(*link)->nextReader_;
        if (*link)
            *link = nextReader_;
        nextReader_ = nullptr;
    }
    note_ = note;
    if (note_) {
        nextReader_ = note_->firstReader_;
        note_->firstReader_ = this;
    }
}

ProcessFunction AudioPlayerProcessor::getProcessFunction()
{
    return ProcessFunction::of<&AudioPlayerProcessor::process>(this);
}

void AudioPlayerProcessor::setSourceForTest(SampleStream* stream, std::int32_t warpMode) noexcept
{
    stream_ = stream;
    warpMode_ = warpMode;
    subbands_ = warpMode == AudioNoteSource::stretchSubbands;
    if (stream) {
        sourceRate_ = stream->sampleRate();
        shift_ = sourceRate_ > 160000 ? 4 : sourceRate_ > 80000 ? 3 : 2;
    }
    updateSearchLengths();
}

// Commands -----------------------------------------------------------------------------------------

void AudioPlayerProcessor::start(std::int32_t eventTime, bool fade, const AudioNoteSource& note,
                                 double offset) noexcept
{
    warpMode_ = note.warpMode();
    grainSize_ = note.warpGrainSize();
    readNote(&note);
    SampleStream* stream = note.stream();
    double startPosition = offset;
    // A warped note without markers has nothing to map its beats through: it plays at the file's
    // own speed from its sample start.
    if (warpMode_ != AudioNoteSource::raw && note.warpMarkerCount() <= 0) {
        warpMode_ = AudioNoteSource::raw;
        startPosition = 0;
    }
    subbands_ = warpMode_ == AudioNoteSource::stretchSubbands;
    // This empties the command queue, so the start position must be queued after it.
    prepareStart(eventTime, stream, note.reverse(), fade);
    if (stream)
        transpose_.set({0, 0, 0, 0, 0});
    transpose_.schedule(eventTime >> 8, 0, 0, 0, 0, 0);
    if (isStretchMode()) {
        onsetMode_ = note.preserveOnsetsMode();
        previewOnsets_ = note.previewOnsets();
    } else {
        onsetMode_ = AudioNoteSource::onsetsOff;
        previewOnsets_ = false;
    }
    // In reverse the offset counts back from the sample start: a start of 2 s and an offset of 0.5
    // give 1.5.
    if (warpMode_ == AudioNoteSource::raw)
        startPosition = note.sampleStartTime() + (reverse_ ? -startPosition : startPosition);
    queueSetPosition(eventTime, startPosition);
    volume_.set({1, 1, 0, 0, 0});
    pan_.set({0, 0, 0, 0, 0});
}

void AudioPlayerProcessor::prepareStart(std::int32_t eventTime, SampleStream* stream, bool reverse,
                                        bool fade) noexcept
{
    for (PlayerCommand& c : commands_)
        c = PlayerCommand{};
    transpose_.readIndex = transpose_.writeIndex;
    skipFadeIn_ = !fade;
    reverse_ = reverse;
    for (AudioPlayerVoice& v : voices_) {
        // Old voices end here at once, without a fade, and the filter history is cleared so that
        // the new note does not begin with their remains.
        v.inUse = false;
        v.stream = nullptr;
        v.halfband = {};
        v.reset();
    }
    location_->setStream(nullptr);
    location_->flags = SimpleSamplePrimeLocation::wantsSamples;
    location_->startFrame = location_->endFrame = 0;
    location_->firstBlock = location_->lastBlock = 0;
    stream_ = stream;
    if (stream) {
        sourceRate_ = stream->sampleRate();
        shift_ = sourceRate_ > 160000 ? 4 : sourceRate_ > 80000 ? 3 : 2;
        fadeChanged_ = true;
        updateSearchLengths();
    }
    // Event times are in 1/256 frames, so 2560 is frame 10. handleCommands() turns this into the
    // grain countdown; -1 means no first grain is waiting.
    firstGrainFrame_ = stream ? eventTime >> 8 : -1;
}

bool AudioPlayerProcessor::queueCommand(const PlayerCommand& command) noexcept
{
    for (PlayerCommand& c : commands_) {
        if (!c.used) {
            c = command;
            return true;
        }
    }
    // With every slot taken, a stop replaces the earliest queued stop, while a set-position, or a
    // stop that finds no other, is counted as dropped.
    if (command.kind == stop) {
        PlayerCommand* oldest = nullptr;
        for (PlayerCommand& c : commands_) {
            if (c.kind == stop && (!oldest || c.time < oldest->time))
                oldest = &c;
        }
        if (oldest) {
            *oldest = command;
            return true;
        }
    }
    ++droppedCommands_;
    return false;
}

void AudioPlayerProcessor::queueStop(std::int32_t eventTime, bool fade) noexcept
{
    queueCommand({true, eventTime, stop, 0, fade});
}

void AudioPlayerProcessor::queueSetPosition(std::int32_t eventTime, double position) noexcept
{
    queueCommand({true, eventTime, setPosition, position, false});
}

std::int32_t AudioPlayerProcessor::pendingCommands() const noexcept
{
    return std::int32_t(
        std::count_if(commands_.begin(), commands_.end(), [](const auto& c) { return c.used; }));
}

void AudioPlayerProcessor::runDueCommands(std::int32_t pos) noexcept
{
    // Due means inside or before frame pos: for pos 10 the limit is 2816, so time 2815 runs and
    // 2816 waits. The earliest goes first, and on equal times the lower slot.
    const std::int64_t limit = std::int64_t(pos + 1) * 256;
    for (;;) {
        PlayerCommand* next = nullptr;
        for (PlayerCommand& c : commands_) {
            if (c.used && c.time < limit && (!next || c.time < next->time))
                next = &c;
        }
        if (!next)
            return;
        // Copied and its slot freed before it acts; otherwise the next search would find it again.
        const PlayerCommand command = *next;
        *next = PlayerCommand{};
        if (command.kind == setPosition) {
            position_ = command.value;
            continue;
        }
        stopNow(command.fade);
    }
}

void AudioPlayerProcessor::stopNow(bool fade) noexcept
{
    stream_ = nullptr;
    readNote(nullptr);
    fadeChanged_ = false;
    updateFadeLength(fade);
    for (AudioPlayerVoice& v : voices_) {
        // Voices below zero are already fading and keep their progress. For the others, 0 starts
        // the fade-out tail in renderVoices(), from the fade position they have reached.
        if (!v.inUse || v.remaining < 0)
            continue;
        v.remaining = 0;
        if (!fade) {
            v.cut = true;
            v.inUse = false;
            v.stream = nullptr;
        }
    }
}

// The block ---------------------------------------------------------------------------------------

void AudioPlayerProcessor::handleNoteEvents() noexcept
{
    const auto* in = static_cast<const EventBuffer<NoteEvent>*>(resolvedEventBuffer(notes_.source()));
    if (!in)
        return;
    for (const NoteEvent& e : *in) {
        const std::int32_t frame = e.time >> 8;
        const ValueRamp::Segment segment{e.value, e.to, e.position, e.rate, e.curve};
        switch (e.kind) {
        case 2:
            // A transposition on the first grain's frame is also made the current value, replacing
            // the 0 that start() set, so the grain begins at that pitch.
            if (frame == firstGrainFrame_)
                transpose_.set({e.value, e.value, 0, 0, 0});
            transpose_.schedule(frame, segment);
            break;
        case 3:
            volume_.schedule(frame, segment);
            break;
        case 4:
            pan_.schedule(frame, segment);
            break;
        default:
            break;
        }
    }
}

void AudioPlayerProcessor::process(const BlockContext& context) noexcept
{
    handleNoteEvents();
    AudioBuffer& out = *output_.buffer();
    const std::int32_t frames = std::clamp(context.frames, 0, out.frames);
    if (isSounding()) {
        out.stride = out.channels;
        if (handleCommands(context, out.data(), frames))
            applyVolumeAndPan(context, out.data(), frames);
        return;
    }
    // Silent blocks still move both ramps, so they keep time until sound returns. With a stride of
    // 0 each frame index lands on the first frame, so only the constant part is cleared.
    volume_.advanceBlock(context);
    pan_.advanceBlock(context);
    clearFloats(out.data(), AudioBuffer::constantFloats);
    out.stride = 0;
}

bool AudioPlayerProcessor::handleCommands(const BlockContext& context, float* out,
                                          std::int32_t frames) noexcept
{
    if (firstGrainFrame_ >= 0 && stream_) {
        framesUntilGrain_ = firstGrainFrame_;
        resync_ = true;
        firstGrainFrame_ = -1;
    }
    const bool produced = isSounding();
    std::int32_t pos = 0;
    std::int32_t stalls = 0;
    while (pos < frames) {
        runDueCommands(pos);
        std::int32_t end = frames;
        if (framesUntilGrain_ > 0)
            end = std::min(end, pos + framesUntilGrain_);
        // runDueCommands() has used up what is due in frame pos, so a command left here lies at
        // least one frame ahead: time 5200 ends the slice at frame 20.
        for (const PlayerCommand& c : commands_) {
            if (c.used && c.time < std::int64_t(end) * 256)
                end = c.time >> 8;
        }
        scheduleOnsetResync(context, pos, end);
        transpose_.applyDue(pos);
        const float semitones = transpose_.currentValue();
        if (framesUntilGrain_ == 0) {
            startGrain(context, semitones);
            if (framesUntilGrain_ > 0 && framesUntilGrain_ < end - pos)
                end = pos + framesUntilGrain_;
        }
        // A segment that cannot move (a grain and an onset on one frame) moves by one frame after a
        // few tries, so the slice always ends.
        if (end <= pos && ++stalls > 4)
            end = pos + 1;
        if (end > pos) {
            stalls = 0;
            mixVoices(out, pos, end - pos);
            transpose_.advance(context, pos, end);
            if (warpMode_ == AudioNoteSource::raw)
                position_ += double(end - pos) / outputRate_ * (reverse_ ? -1.0 : 1.0);
            else
                position_ += context.beatsBetween(pos * 256, end * 256);
            pos = end;
        }
    }
    // Times are rebased to the next block: after 64 frames a time of 20000 becomes 3616, which is
    // frame 14.
    for (PlayerCommand& c : commands_) {
        if (c.used)
            c.time -= frames * 256;
    }
    return produced;
}

void AudioPlayerProcessor::mixVoices(float* out, std::int32_t first, std::int32_t n) noexcept
{
    // The first voice in use overwrites the slice and later ones add to it, so out needs clearing
    // only when no voice is in use.
    bool add = false;
    for (AudioPlayerVoice& v : voices_) {
        if (!v.inUse)
            continue;
        renderVoices(v, out, first, n, add);
        add = true;
    }
    if (!add)
        clearFloats(out + 2 * first, std::uint32_t(2 * n));
    framesUntilGrain_ -= n;
}

namespace {

// True only when nothing is queued and the current segment stands still at the rest value, so
// skipping the ramp for the whole block changes nothing.
bool rampRests(const ValueRamp& ramp, float rest) noexcept
{
    return !ramp.hasPending() && (ramp.segment.rate == 0 || ramp.segment.to == ramp.segment.from) &&
           ramp.segment.from == rest;
}

} // namespace

void AudioPlayerProcessor::applyVolumeAndPan(const BlockContext& context, float* out,
                                             std::int32_t frames) noexcept
{
    const bool volumeRests = rampRests(volume_, 1.0f);
    const bool panRests = rampRests(pan_, 0.0f);
    if (volumeRests && panRests)
        return;
    float volume = 1.0f;
    float volumeGain = 1.0f;
    float left = 1.0f;
    float right = 1.0f;
    // NaN equals nothing, so the first frame of an active pan computes both gains. Volume can
    // start at 1, because the cube of 1 is the gain already set.
    float pan = NAN;
    for (std::int32_t i = 0; i < frames; ++i) {
        if (!volumeRests) {
            volume_.applyDue(i);
            const float v = volume_.currentValue();
            if (v != volume) {
                volume = v;
                volumeGain = v * v * v;
            }
            volume_.advance(context, i, i + 1);
        }
        if (!panRests) {
            pan_.applyDue(i);
            const float p = pan_.currentValue();
            if (!(p == pan)) {
                pan = p;
                left = panGain(1 - p);
                right = panGain(1 + p);
            }
            pan_.advance(context, i, i + 1);
        }
        out[2 * i] *= volumeGain * left;
        out[2 * i + 1] *= volumeGain * right;
    }
}

// Positions and the warp mapping ------------------------------------------------------------------

double AudioPlayerProcessor::sourcePosition() const noexcept
{
    // The result is in source frames: 0.5 s of raw playback at 48000 gives 24000.5. A position
    // before the file's start is held at 0.
    const double h = warpMode_ == AudioNoteSource::raw
                         ? position_ * sourceRate_ + 0.5
                         : warpTimeAtBeat(position_ + beatOffset_) * sourceRate_ + frameOffset_;
    return std::max(0.0, h);
}

// Binary search, so the markers must be sorted by beat; the count is returned when all lie before.
// With markers at beats 0, 4 and 8, beat 4 gives 1, 5 gives 2 and 9 gives 3.
std::int32_t AudioPlayerProcessor::markerAtOrAfter(double beat) const noexcept
{
    std::int32_t low = 0;
    std::int32_t high = markerCount();
    while (low < high) {
        const std::int32_t mid = low + (high - low) / 2;
        if (note_->warpMarker(mid).beatTime < beat)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Linear between the two markers around the beat, and held at the end markers' times outside them.
// With 0 s at beat 0 and 2 s at beat 4, beat 3 gives 1.5 s and beat 6 gives 2 s.
double AudioPlayerProcessor::warpTimeAtBeat(double beat) const noexcept
{
    const std::int32_t count = markerCount();
    if (count == 0)
        return 0;
    const std::int32_t i = markerAtOrAfter(beat);
    if (i == 0)
        return note_->warpMarker(0).sampleTime;
    if (i == count)
        return note_->warpMarker(count - 1).sampleTime;
    const WarpMarker a = note_->warpMarker(i - 1);
    const WarpMarker b = note_->warpMarker(i);
    const double span = b.beatTime - a.beatTime;
    const double f = span > 0 ? (beat - a.beatTime) / span : 0.0;
    return a.sampleTime + f * (b.sampleTime - a.sampleTime);
}

// Seconds per beat of the segment around the beat, or 0 outside the markers: 0 s at beat 0 and 2 s
// at beat 4 give 0.5. A beat on an inner marker takes the segment before it, one on the first
// marker the segment after.
double AudioPlayerProcessor::warpSlopeAtBeat(double beat) const noexcept
{
    const std::int32_t count = markerCount();
    if (count == 0)
        return 0;
    std::int32_t i = markerAtOrAfter(beat);
    if (i == 0) {
        if (note_->warpMarker(0).beatTime != beat)
            return 0;
        i = 1;
    }
    if (i >= count)
        return 0;
    const WarpMarker a = note_->warpMarker(i - 1);
    const WarpMarker b = note_->warpMarker(i);
    const double span = b.beatTime - a.beatTime;
    return span > 0 ? (b.sampleTime - a.sampleTime) / span : 0.0;
}

// The inverse of warpTimeAtBeat(): with 0 s at beat 0 and 2 s at beat 4, 1.5 s gives beat 3. Times
// outside the markers are held at the first or last beat.
double AudioPlayerProcessor::warpBeatAtTime(double seconds) const noexcept
{
    const std::int32_t count = markerCount();
    if (count == 0)
        return 0;
    WarpMarker a = note_->warpMarker(0);
    for (std::int32_t i = 0; i + 1 < count; ++i) {
        const WarpMarker b = note_->warpMarker(i + 1);
        if (seconds <= a.sampleTime)
            return a.beatTime;
        // seconds lies strictly between the two sample times here, so the divisor is positive.
        if (seconds < b.sampleTime)
            return a.beatTime +
                   (seconds - a.sampleTime) / (b.sampleTime - a.sampleTime) * (b.beatTime - a.beatTime);
        a = b;
    }
    return a.beatTime;
}

} // namespace engine
