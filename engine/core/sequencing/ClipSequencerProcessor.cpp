/*
 * Writes launches and stops to one outport and, to the other, a flag telling whether an audio clip
 * plays. The inherited process() drives it: beginSlice() readies the outputs, checkSlice()
 * relaunches a clip whose settings changed, and handleInput() starts or ends the walk or passes
 * launcher commands on. The walk calls back startIfIdle(), emitStart() and emitStop().
 * currentClip_ and clipSettings_ live across slices: emitStart() sets them, checkSlice() compares
 * against them, and emitStop() forgets the clip.
 */
#include "engine/core/sequencing/ClipSequencerProcessor.h"

#include "engine/core/graph/EngineNode.h"

#include <cassert>
#include <cmath>

namespace engine {

namespace {

bool isAudioClip(SequencedEvent* event)
{
    const SequencedClip* clip = event ? event->asClip() : nullptr;
    return clip && clip->isAudioClip();
}

// A launcher launch names its clip by node; the launcher's clip nodes are clips.
bool isAudioClipNode(EngineNode* node)
{
    const auto* clip = dynamic_cast<const SequencedClip*>(node);
    return clip && clip->isAudioClip();
}

} // namespace

ClipSequencerProcessor::ClipSequencerProcessor(const ProcessorCreationRecord&,
                                               const ProcessorCreationParameters&)
{
    // Gives beginSlice() a value to carry into the first slice, before any clip has played.
    const BoolEvent initial{carriedEventTime, false};
    audioClip_.writable<BoolEvent>().push(initial);
}

const Outport* ClipSequencerProcessor::getOutport(std::int32_t port)
{
    if (port == 0)
        return &clips_;
    return port == 1 ? &audioClip_ : nullptr;
}

ClipSequencerProcessor::Settings ClipSequencerProcessor::settingsOf(SequencedEvent& event)
{
    Settings settings;
    settings.clipStart = event.start();
    if (const SequencedClip* clip = event.asClip()) {
        const ClipLoopSettings loop = clip->loopSettings();
        settings.loopEnabled = loop.loopEnabled;
        settings.loopStart = loop.loopStart;
        // Rounded like the walk's own loop end; playingClipChanged() compares it exactly.
        settings.loopEnd = BlockContext::roundBeat(loop.loopStart + loop.loopLength);
        settings.playStart = loop.playStart;
    }
    return settings;
}

void ClipSequencerProcessor::write(std::int32_t time, double position, EngineNode* target, std::int32_t kind,
                                   bool arrangement)
{
    clips_.writable<ClipEvent>().push({time, position, target, kind, arrangement});
}

void ClipSequencerProcessor::writeAudioPlaying(std::int32_t time, bool playing)
{
    audioClip_.writable<BoolEvent>().push({time, playing});
    audioClipPlaying_ = playing;
}

void ClipSequencerProcessor::beginSlice()
{
    clips_.writableBuffer().clear();
    audioClip_.carryLastValue();
}

bool ClipSequencerProcessor::playingClipChanged() const
{
    if (!currentClip_)
        return false;
    // An edit waits (the clip may have left the timeline, and be freed before this sequencer runs
    // again): the clip is not read before the next slice has resynchronised.
    if (editPending())
        return true;
    const Settings now = settingsOf(*currentClip_);
    const Settings& then = clipSettings_;
    // Only the distance between clip start and play start counts: both going from 0 to 0.5 leave
    // it at 0, and the clip plays on.
    const bool moved =
        std::abs((then.clipStart - then.playStart) - (now.clipStart - now.playStart)) >= 0.0001;
    return moved || now.loopEnabled != then.loopEnabled || now.loopStart != then.loopStart ||
           now.loopEnd != then.loopEnd;
}

void ClipSequencerProcessor::checkSlice()
{
    if (!playingClipChanged())
        return;
    const Settings now = settingsOf(*currentClip_);
    // The stop goes before the launch at the same time. The walk's record stays as it is, so the
    // clip's end does not move. At beat 2, a clip starting at 0.5 relaunches 1.5 beats in.
    write(0, 0, nullptr, 1, true);
    write(0, context().beatAtFrame(0) - now.clipStart, currentClip_->node(), 0, true);
    clipSettings_ = now;
}

void ClipSequencerProcessor::handleInput(const ClipEvent& event)
{
    switch (event.kind) {
    case 3:
        // Must come first: it drops the loop and resets the event index, then startPlayback()
        // stops what still plays and seeks in this timeline.
        setTimeline(arrangementTimeline_);
        startPlayback(event.time, context().beatAtFrame(event.time >> 8));
        break;
    case 4:
        if (playing_) {
            // With this false, the rest of the slice after the command is not walked.
            playing_ = false;
            stopAllEvents(event.time);
        }
        setTimeline(nullptr);
        break;
    case 0:
        write(event.time, event.position, event.target, 0, false);
        // A null target, or a node that is no clip, is passed on but leaves the flag alone.
        if (isAudioClipNode(event.target))
            writeAudioPlaying(event.time, true);
        break;
    case 1:
        write(event.time, event.position, nullptr, 1, false);
        if (audioClipPlaying_)
            writeAudioPlaying(event.time, false);
        break;
    case 6:
        break;
    default:
        // Only arrangement and launcher playback commands reach this sequencer.
        ++droppedInputs_;
        assert(!"clip sequencer: unexpected clip event kind");
        break;
    }
}

void ClipSequencerProcessor::emitStart(std::int32_t time, SequencedEvent* event, double offset)
{
    write(time, offset, event->node(), 0, true);
    if (isAudioClip(event))
        writeAudioPlaying(time, true);
    currentClip_ = event;
    clipSettings_ = settingsOf(*event);
}

void ClipSequencerProcessor::emitStop(std::int32_t time, const PlayingEvent&)
{
    // The record goes unread, as its event is null once the timeline was removed.
    write(time, 0, nullptr, 1, true);
    if (audioClipPlaying_)
        writeAudioPlaying(time, false);
    currentClip_ = nullptr;
}

void ClipSequencerProcessor::startIfIdle(std::int32_t time, SequencedEvent* event, double offset)
{
    // After an edit the walk offers the clip at the position again; one already playing must not
    // relaunch.
    if (holds(event))
        return;
    // At most one record exists here, so index 0 is the clip playing. It stops at the frame where
    // the new one starts and does not resume afterwards.
    if (recordCount() > 0)
        stopRecordAt(time, 0);
    startEvent(time, event, offset);
}

} // namespace engine
