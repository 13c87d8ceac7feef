#pragma once

#include "engine/core/graph/BlockContext.h"
#include "engine/core/runtime/devices/IoDevice.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/TimeSignatureValueLine.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {
class Engine;
class LoopSource;
class MeterMemory;
class MidiRealtimeRequests;
} // namespace engine

namespace kvl::mirror {

class EngineCommandQueue;
class EngineSharedMemoryHelperNode;
class GrooveNode;
class ModelActionTarget;

// The transport's state as the model holds it when the node is built.
struct TransportSettings
{
    double playbackStartTime = 0;          // beats
    double playbackStartTimeInSeconds = 0; // seconds
    double loopStartTimeInSeconds = 0;
    double queuedArrangerLaunchPosition = -1; // beats; -1 none
    bool isPlaying = false;
    bool record = false;
    bool overdubWhenRecording = false;
    bool overdubPlayingLauncherClips = false;
    bool punchIn = false;
    bool punchOut = false;
    std::int32_t automationWriteMode = 0;
    std::int32_t preRollBars = 0;
    bool writeArrangerAutomation = false;
    bool writeClipLauncherAutomation = false;
    std::int32_t numerator = 4;
    std::int32_t denominator = 4;
    std::int32_t tickRate = 16;
};

// The node of a transport: it owns the song position. Its owner (the document root, or a preview
// transport) calls its steps directly, in this order every slice: the groove's step,
// advancePosition, fillBlockTiming, the graph, finishBlock; it has no process function of its own.
//
// advancePosition moves the position frame by frame at the tempo and carries out queued launch
// jumps (under the document's launch quantization), loop wraps, punch in and out and the end of
// pre-roll; it writes the per-frame tables, the tick records of the time signature's grid and the
// groove's accent offsets, and queues MIDI start, stop and 24 clocks per beat. fillBlockTiming
// writes the slice's transport fields and hands the due MIDI requests to the sender; finishBlock
// runs the tempo and crossfade atoms and publishes the play position to the meter memory.
//
// The rings (MIDI real-time, position history) never overrun: a full ring drops its oldest entry
// and counts it. Model actions: starting and started, stopped (not for a preview transport),
// recording changed, write arranger automation changed, jumped to the queued position.
//
// Constructed and wired on the model thread; the steps and messages run on the audio thread (or on
// the thread rendering offline); transportPosition may be read from any thread.
class TransportNode : public ComponentNode,
                      public engine::TransportSync,
                      private core::line::transport::Messages,
                      private core::line::time_signature_value::Messages
{
public:
    // The longest slice the per-frame tables hold.
    static constexpr std::int32_t maxSliceFrames = 1024;
    static constexpr std::int32_t midiRingSize = 4096;
    static constexpr std::int32_t positionHistorySize = 512;
    // The largest magnitude of a start time the transport takes, in beats or in seconds: positions
    // become 64-bit ticks and sample positions, which it keeps far inside their range.
    static constexpr double maxStartTime = 1e9;
    // A start time the transport takes: finite and at most maxStartTime in magnitude (NaN is not).
    static bool isStartTime(double time) noexcept { return time >= -maxStartTime && time <= maxStartTime; }

    // Its messages and actions are the transport's of the line table (line::transport), with the
    // settings that the model posts after every change (loop start, record, overdubs, punch,
    // automation writing and the queued launch position); the time signature's are
    // line::time_signature_value's.
    enum MidiCode : std::int32_t { midiStart = 0, midiStop = 1, midiClock = 2 };

    // Takes the groove's node (owned; may be null). `tempo` stands for the tempo atom while the
    // node has none; the history rings hold two seconds at `sampleRate`.
    TransportNode(core::EngineObject* object, GrooveNode* groove, double tempo = 120,
                  const TransportSettings& settings = {}, double sampleRate = 48000);
    ~TransportNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // Wiring, model thread, before the node is reachable.

    // The engine whose device the start protocol asks, the queue of the model actions and the MIDI
    // sender's requests; each may be null.
    void connectEngine(engine::Engine* engine, EngineCommandQueue* queue,
                       engine::MidiRealtimeRequests* midi) noexcept;
    // Where the play position is published (null: nowhere).
    void setMeterMemory(const engine::MeterMemory* meter) noexcept { meter_ = meter; }
    void setActionTarget(ModelActionTarget* target) noexcept { actionTarget_ = target; }
    // The tempo and crossfade value atoms' nodes (owned; prepared and attached here).
    void adoptTempoNode(ComponentNode* node) { adoptAtomNode(tempoNode_, node); }
    void adoptCrossfadeNode(ComponentNode* node) { adoptAtomNode(crossfadeNode_, node); }
    // The helper whose meter offset receives the play position (owned).
    void adoptSharedMemoryHelper(EngineSharedMemoryHelperNode* helper);
    // Reallocates the history rings for two seconds at the rate.
    void setHistoryRate(double sampleRate);
    // The loop region read once per slice (the cue markers of the current arrangement; not owned;
    // null for none). Model thread while unreachable, then message loopMarkersMessage.
    void setLoopRegion(const engine::LoopSource* region) noexcept { loopRegion_ = region; }
    const engine::LoopSource* loopRegion() const noexcept { return loopRegion_; }
    // Audio thread: the holder of `region` is leaving the graph; the transport stops reading it.
    void forgetLoopRegion(const engine::LoopSource* region) noexcept
    {
        if (region && loopRegion_ == region)
            loopRegion_ = nullptr;
    }
    // The document's launch quantization ordinal (the root's message 1; audio thread too).
    void setLaunchQuantization(std::int32_t ordinal) noexcept { launchQuantization_ = ordinal; }

    GrooveNode* grooveNode() const noexcept { return groove_.get(); }
    // The arrangement the transport plays (not owned; may be null).
    void setArrangementNode(EngineObjectNode* node) noexcept { arrangement_ = node; }
    EngineObjectNode* arrangementNode() const noexcept { return arrangement_; }
    void markAsPreviewTransport() noexcept { preview_ = true; }
    bool isPreviewTransport() const noexcept { return preview_; }

    // Audio thread, once per slice.

    // Advances the position over the slice's frames. Slices longer than maxSliceFrames are cut.
    virtual void advancePosition(const engine::BlockContext& engineContext);
    // `target` = `source` with this transport's fields of the slice and the processing delay; then
    // the one-slice flags end and the due MIDI requests go to the sender (when `emit`).
    void fillBlockTiming(engine::BlockContext& target, const engine::BlockContext& source,
                         std::int32_t processingDelay, bool emit = true);
    // After the graph, with the slice's context: tempo and crossfade atoms, play position history,
    // time in seconds.
    virtual void finishBlock(const engine::BlockContext& context);
    // Whether finishBlock runs the tempo or the crossfade atom (which may read the context's
    // higher-rate copies) this slice.
    bool finishRunsAtoms() const noexcept;

    // engine::TransportPlayback.
    void startPlayback() noexcept override;
    void stopPlayback() noexcept override;
    void startPlaybackAndReport() noexcept override;
    void stopPlaybackAndReport() noexcept override;
    // engine::TransportSync: "transport_starting" for the model object; a preview transport
    // reports nothing.
    void announceStarting() noexcept override;

    // An offline render (the rendering thread, while the device does not process): render mode on,
    // playing from `startBeat`; at the end stopped, back at the playback start, render mode off.
    void beginOfflineRender(double startBeat) noexcept;
    void endOfflineRender() noexcept;

    // Moves the playback start beat (as message 0 does).
    void setPlaybackStart(double beats) noexcept;
    // Stands in for the tempo atom while the node has none.
    void setTempo(double beatsPerMinute) noexcept { tempo_ = beatsPerMinute; }

    // The beat position at the start of the next slice; any thread.
    double transportPosition() const noexcept { return published_.load(std::memory_order_relaxed); }
    bool isPlaying() const noexcept { return playing_; }
    bool isRecording() const noexcept { return recording_; }
    bool isRecordPending() const noexcept { return recordPending_; }
    bool isRenderMode() const noexcept { return renderMode_; }
    double tempo() const noexcept { return tempo_; }
    double timeSeconds() const noexcept { return timeSeconds_; }
    double queuedLaunchPosition() const noexcept { return queued_; }
    double preRollTarget() const noexcept { return preRollTarget_; }
    std::int32_t tickRecordCount() const noexcept { return tickCount_; }
    const engine::TickRecord* tickRecords() const noexcept { return tickRecords_; }
    // Entries dropped from a full ring, over the node's life.
    std::int64_t droppedMidiEvents() const noexcept { return droppedMidi_; }
    std::int64_t droppedHistoryEntries() const noexcept { return droppedHistory_; }
    std::int32_t pendingMidiEvents() const noexcept { return (midiWrite_ - midiRead_) & (midiRingSize - 1); }

private:
    struct MidiEvent
    {
        std::int32_t time; // frame × 256
        std::int32_t code;
    };
    struct HistoryEntry
    {
        std::int32_t time;
        double beat;
    };

    void adoptAtomNode(std::unique_ptr<ComponentNode>& held, ComponentNode* node);
    double tempoAt(std::int32_t frame) const noexcept;
    void pushMidi(std::int32_t code) noexcept;
    // A pooled action for the transport's model object through `post` (a typed post of
    // line::transport; dropped when the node has no queue or no object).
    template <typename Post> void postAction(Post&& post) noexcept
    {
        if (queue_ && actionTarget_)
            post(*queue_, actionTarget_);
    }
    void onPlaybackStartTime(double beats) override;
    void onPlaybackStartTimeInSeconds(double seconds) override;
    void onStopRequest() override;
    void onReadyToStart() override;
    void onPlaying(bool on) override;
    void onRenderMode(bool on) override;
    void onPreRoll(std::int32_t bars) override { preRollBars_ = bars; }
    void onLoopMarkers(EngineObjectNode* markers) override;
    void onLoopStartTimeInSeconds(double seconds) override { loopStartSeconds_ = seconds; }
    void onRecord(bool on) override;
    void onOverdubWhenRecording(bool on) override { overdub_ = on; }
    void onOverdubPlayingLauncherClips(bool on) override { overdubLauncher_ = on; }
    void onPunchIn(bool on) override { punchIn_ = on; }
    void onPunchOut(bool on) override { punchOut_ = on; }
    void onAutomationWriteMode(std::int64_t ordinal) override
    {
        automationWriteMode_ = std::int32_t(ordinal);
    }
    void onWriteArrangerAutomation(bool on) override { writeArranger_ = on; }
    void onWriteClipLauncherAutomation(bool on) override { writeLauncher_ = on; }
    void onQueuedArrangerLaunchPosition(double beats) override { queued_ = beats; }
    void onNumerator(std::int32_t value) override;
    void onDenominator(std::int32_t value) override;
    void onTickRate(std::int32_t value) override;
    void startClockIfDue() noexcept;
    void advancePlaying(const engine::BlockContext& context);
    void pushHistory(std::int32_t frames) noexcept;
    void publish() noexcept { published_.store(position_, std::memory_order_relaxed); }

    std::unique_ptr<ComponentNode> tempoNode_;
    std::unique_ptr<ComponentNode> crossfadeNode_;
    double playbackStart_;
    double playbackStartSeconds_;
    double position_;
    double continuous_;
    double timeSeconds_;
    double loopStartSeconds_;
    double queued_;
    double jumpFrom_ = -1;
    double jumpTo_ = -1;
    std::atomic<double> published_;

    bool playing_;
    bool recording_;
    bool overdub_;
    bool overdubLauncher_;
    bool recordPending_;
    bool jumped_ = false;
    bool looped_ = false;
    bool started_;
    bool stopped_ = false;
    bool firstSlice_ = true;
    bool renderMode_ = false;
    bool punchIn_;
    bool punchOut_;
    bool resync_ = false;
    bool clockRunning_ = false;
    bool preview_ = false;
    bool writeArranger_;
    bool writeLauncher_;

    std::int32_t preRollBars_;
    double preRollTarget_ = -1;
    double clockPhase_ = 0;
    double renderRestoreStart_ = 0;

    std::int32_t jumpFrame_ = -1;
    std::int32_t recordStartFrame_ = -1;
    std::int32_t recordStopFrame_ = -1;
    std::int32_t frames_ = 0;
    std::int32_t automationWriteMode_;
    std::int32_t numerator_;
    std::int32_t denominator_;
    std::int32_t tickRate_;
    std::int32_t launchQuantization_ = 0;
    double tempo_;
    double sliceTempo_ = 0;
    double beatsInSlice_ = 0;
    std::int32_t tickCount_ = 0;
    std::int64_t lastTick_ = -1;

    alignas(32) float grooveOffsets_[maxSliceFrames];
    alignas(32) double beatTable_[maxSliceFrames];
    alignas(32) double continuousBeatTable_[maxSliceFrames + 1];
    alignas(32) double beatsPerFrameTable_[maxSliceFrames];
    alignas(32) double scratch_[maxSliceFrames];
    std::int64_t ticks_[maxSliceFrames];
    engine::TickRecord tickRecords_[maxSliceFrames];

    HistoryEntry history_[positionHistorySize];
    std::int32_t historyRead_ = 0;
    std::int32_t historyWrite_ = 0;
    std::int64_t droppedHistory_ = 0;

    std::unique_ptr<double[]> beatHistoryData_;
    std::unique_ptr<std::uint8_t[]> flagHistoryData_;
    engine::HistoryRing<double> beatHistory_{-1, 0, nullptr};
    engine::HistoryRing<std::uint8_t> flagHistory_{-1, 0, nullptr};

    MidiEvent midi_[midiRingSize];
    std::int32_t midiRead_ = 0;
    std::int32_t midiWrite_ = 0;
    std::int64_t droppedMidi_ = 0;

    std::unique_ptr<GrooveNode> groove_;
    std::unique_ptr<EngineSharedMemoryHelperNode> sharedMemory_;
    const engine::LoopSource* loopRegion_ = nullptr;
    EngineObjectNode* arrangement_ = nullptr;
    engine::Engine* engine_ = nullptr;
    EngineCommandQueue* queue_ = nullptr;
    ModelActionTarget* actionTarget_ = nullptr;
    engine::MidiRealtimeRequests* midiRequests_ = nullptr;
    const engine::MeterMemory* meter_ = nullptr;
};

} // namespace kvl::mirror
