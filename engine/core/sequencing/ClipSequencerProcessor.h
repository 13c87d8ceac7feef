#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/sequencing/EventSequencer.h"

#include <cstdint>

namespace engine {

// Turns a track's arrangement into clip playback commands. Launcher launches and stops (kinds 0 and
// 1) pass through; an arrangement start (kind 3) plays the arrangement timeline with the beat-time
// walk, writing one launch and one stop (marked as arrangement commands) per clip, one clip at a
// time: a clip that starts stops the one playing at the same time. A playing arrangement clip
// whose loop settings change is relaunched at time 0 of the next slice.
//
// Ports: inport 0 clip events (from the track lane sequencer); outport 0 clip events (port kind
// 16), outport 1 a boolean parameter: the clip playing is an audio clip (port kind 19). An input
// kind other than 0, 1, 3, 4 and 6 is dropped and counted (debug builds assert).
//
// Built on the model thread; processed on the audio thread.
class ClipSequencerProcessor final : public EventSequencer<ClipSequencerProcessor, ClipEvent, PlayingEvent, 4>
{
public:
    static constexpr std::int32_t outportCapacity = 32;

    explicit ClipSequencerProcessor(const ProcessorCreationRecord& record = {},
                                    const ProcessorCreationParameters& parameters = {});

    const Outport* getOutport(std::int32_t port) override;
    std::int32_t outportCount() override { return 2; }

    // The track's arrangement timeline, played on kind 3 (set by the track node at synchronisation).
    void setArrangementTimeline(SequencedTimeline* timeline) noexcept { arrangementTimeline_ = timeline; }
    std::uint32_t droppedInputs() const noexcept { return droppedInputs_; }
    // The playing arrangement clip was moved or its loop changed since it started: the next slice
    // relaunches it. True without reading the clip while an edit of the timeline waits.
    bool playingClipChanged() const;

    // Hooks of the walk.
    void beginSlice();
    void checkSlice();
    void handleInput(const ClipEvent& event);
    void emitStart(std::int32_t time, SequencedEvent* event, double offset);
    void emitStop(std::int32_t time, const PlayingEvent& record);
    void startIfIdle(std::int32_t time, SequencedEvent* event, double offset);
    // The arrangement timeline played was removed, and the clips on it.
    void letGoOfContent() noexcept { currentClip_ = nullptr; }

private:
    // A clip's settings at its launch, compared every slice.
    struct Settings
    {
        bool loopEnabled = false;
        double loopStart = 0;
        double loopEnd = 0;
        double playStart = 0;
        double clipStart = 0;
    };
    static Settings settingsOf(SequencedEvent& clip);

    void write(std::int32_t time, double position, EngineNode* target, std::int32_t kind, bool arrangement);
    void writeAudioPlaying(std::int32_t time, bool playing);

    EventOutport clips_{PortKind::clipLane, outportCapacity};
    DiscreteParameterOutport audioClip_{PortKind::boolParameter, outportCapacity};
    SequencedTimeline* arrangementTimeline_ = nullptr;
    SequencedEvent* currentClip_ = nullptr;
    Settings clipSettings_;
    bool audioClipPlaying_ = false;
    std::uint32_t droppedInputs_ = 0;
};

} // namespace engine
