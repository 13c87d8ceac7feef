#pragma once

#include "base/core/String.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/messages/kavel_core/KavelDocumentLine.h"
#include "engine/mirror/routing/AudioSourceNode.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {
class BoolAttributeProcessor;
class Engine;
class EventBufferBase;
class IoDevice;
class MeterMemory;
struct MediaStatistics;
class RecordingChunkPool;
} // namespace engine

namespace kvl::mirror {

class AudioDestinationNode;
class CyclicBufferAnalysisNode;
class DocumentModel;
class EngineCommandQueue;
class EngineSharedMemoryHelperNode;
class MetronomeNode;
class MonitoringRouterNode;
class NoteSourceNode;
class OmniNoteSourceNode;
class TrackGroupNode;
class TransportNode;

// The engine node of the document and the root of the processing graph. Once per slice it drains
// the model's commands (beginBlock) and then, in processBlock: groove and transport; the slice's
// document context and its copies at the higher rates; the device hook; the metronome; hardware
// inputs and note sources (not while rendering offline); the solo-as-cue parameter; the run order
// of the main track group and the users' preview players (serially or on the engine's executor);
// hardware note outputs; the output destinations to the device; the tracks' step after the
// outputs; the transport's end of slice; the engine's DSP load, the load ring and the status
// record in the meter memory.
//
// Built and synchronised on the model thread before the engine installs it; everything else on the
// audio thread (or the thread rendering offline). Owns every node it holds.
class KavelDocumentNode final : public ModuleNode, private core::line::kavel_document::Messages
{
public:
    // Its messages and the relations of its child commands are the document's of the line table
    // (line::kavel_document). The main track group (one at most) has a relation of its own: a group
    // replaced in the model leaves and the new one comes in through it, so the slice never runs a
    // group whose node went back.

    static constexpr std::int32_t historyLength = 16;
    static constexpr std::int32_t maxNoteBuffers = 1024;
    static constexpr std::int32_t maxLoadRingValue = 32767;
    static constexpr std::int32_t statusRecordBytes = 40;

    // Builds the whole tree from `model` (model thread).
    explicit KavelDocumentNode(core::EngineObject* object, DocumentModel& model);
    ~KavelDocumentNode() override;

    // Reads the model's state into the node (model thread, before the node is reachable).
    void syncFromModel() override;

    engine::ProcessFunction getProcessFunction() override;
    void beginBlock() override;
    bool flattens() override { return true; }
    // Lists 0 to 5 by relation; 6 holds the main track group.
    ChildList* childList(std::int32_t i) override;
    // The main track group, then the users' settings.
    ChildList* runList(std::int32_t i) override;
    // Relations 0 to 6; a user's settings (4) get this node. Others are fatal.
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    // Empties the relation's list (0 to 6): a remove-all from the application never ends the
    // engine nor leaves released nodes listed. Others are fatal.
    void clearChildren(std::int32_t relation) override;
    void resetState() override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    // Audio thread, once per slice.
    void processBlock(const engine::BlockContext& engineContext);

    // Set by the engine when it runs without an audio device (model thread, before the start).
    void setRunningWithoutDevice(bool withoutDevice) noexcept { withoutDevice_ = withoutDevice; }
    // The engine's overload report: the flag stays on for this many meter updates.
    void setOverloadCountdown(std::int32_t meterUpdates) noexcept
    {
        overloadCountdown_.store(meterUpdates, std::memory_order_relaxed);
    }
    std::int32_t overloadCountdown() const noexcept
    {
        return overloadCountdown_.load(std::memory_order_relaxed);
    }
    // The meter memory written into; the process's by default (model thread, before the start).
    void setMeterMemory(const engine::MeterMemory* memory) noexcept;
    void useServices(engine::EngineServices& services) override;
    // The transport's beat position; any thread.
    double transportPosition() const noexcept;

    // The document's transport: null while the document has none (its track went, say), and the
    // slice then runs on the engine's own block context.
    // Any thread: the audio thread swaps it (onTransport), the model thread reads it for a render.
    TransportNode* transport() const noexcept { return transport_.load(std::memory_order_acquire); }
    // Wires a transport node made for the document after the root was built (connects it to the
    // engine, the meter memory, the arrangement and the loop markers, as the root does with the one
    // it is built with). Model thread, before the node is reachable.
    void wireTransport(TransportNode& transport);
    TrackGroupNode* mainTrackGroup() const noexcept;
    const engine::BlockContext& documentContext() const noexcept { return context_; }
    const base::core::String& projectDirectory() const noexcept { return projectDirectory_; }
    // The engine-wide switch of latency compensation for audio recordings: written by the model
    // thread (the document's "compensate_latency_for_audio_recording"), read by the recorders.
    void setCompensatesRecordingLatency(bool compensate) noexcept
    {
        compensatesRecordingLatency_.store(compensate, std::memory_order_relaxed);
    }
    // What a new recording's latency is computed from: the switch and the running device (none
    // while rendering offline or without an engine). Audio thread.
    RecordingLatency recordingLatency() const noexcept;
    std::int32_t launchQuantization() const noexcept { return launchQuantization_; }
    // The document's post-recording action (its ordinal) and its delay in beats, as the tracks'
    // sequencers read them when a recording into a launcher slot starts. Audio thread.
    std::int32_t postRecordingAction() const noexcept { return postRecordingAction_; }
    double postRecordingActionTime() const noexcept { return postRecordingActionTime_; }
    std::int32_t totalProcessingDelay() const noexcept { return totalProcessingDelay_; }
    engine::BoolAttributeProcessor* soloAsCueProcessor() const noexcept { return soloAsCue_.get(); }
    // Note buffers past maxNoteBuffers left out of a merge, over all slices.
    std::int64_t droppedNoteBuffers() const noexcept { return droppedNoteBuffers_; }
    float jitter() const noexcept { return jitter_; }

private:
    void onProjectDirectory(base::core::String& directory) override;
    void onLaunchQuantization(std::int32_t ordinal) override;
    void onProcessingDelay(std::int32_t frames) override;
    void onCrashAudioThread() override;
    void onClearAllBuffers() override { resetState(); }
    void onSoloAsCue(bool on) override;
    void onPostRecordingAction(std::int32_t ordinal) override { postRecordingAction_ = ordinal; }
    void onPostRecordingActionTime(double beats) override { postRecordingActionTime_ = beats; }
    // Takes `transport` (null for none) as the document's transport in place of the one held, which
    // is not deleted: it stays with its model object, whose removal hands it back to the model
    // thread once this slice has let go of it. The engine's device follows the new one.
    void onTransport(EngineObjectNode* transport) override;

    // What a transport needs of the engine and the document, whichever way it comes in.
    void connectTransport(TransportNode& transport);
    void readNoteSources();
    void writeOutputs(bool offline, engine::IoDevice* device);
    void writeToDevice(AudioDestinationNode& destination, engine::IoDevice& device);
    void updateDspLoad(const engine::BlockContext& engineContext, std::uint64_t t0, std::uint64_t t1,
                       bool offline);
    void writeLoadRing(std::int64_t micros);
    void writeStatusRecord(float load);
    std::uint64_t now() const noexcept;

    DocumentModel* model_;
    engine::Engine* engine_ = nullptr;
    EngineCommandQueue* queue_ = nullptr;
    const engine::MeterMemory* meter_;

    std::int32_t historyIndex_ = 0;
    std::array<float, historyLength> loadHistory_{};
    std::array<std::int64_t, historyLength> intervalHistory_{};
    std::uint64_t previousStart_ = 0;
    std::int32_t loadRingIndex_ = 0;
    float jitter_ = 0;

    engine::BlockContext context_;
    engine::BlockContext rateContexts_[engine::BlockContext::maxRateShift];

    std::array<ChildList, 6> lists_;
    ChildList mainGroup_;
    // Held (deleted with this node) until the document names another; written by the model thread
    // before the node is reachable and by the audio thread after.
    std::atomic<TransportNode*> transport_{nullptr};
    std::unique_ptr<MetronomeNode> metronome_;
    std::unique_ptr<AudioDestinationNode> preview_;
    std::unique_ptr<AudioDestinationNode> cue_;
    std::unique_ptr<MonitoringRouterNode> router_;
    std::unique_ptr<OmniNoteSourceNode> omni_;
    std::unique_ptr<NoteSourceNode> computerKeyboard_;
    std::unique_ptr<NoteSourceNode> onscreenKeyboard_;
    std::unique_ptr<engine::BoolAttributeProcessor> soloAsCue_;
    std::unique_ptr<EngineObjectNode> documentState_;
    std::unique_ptr<EngineObjectNode> previewDocumentState_;
    std::unique_ptr<EngineSharedMemoryHelperNode> statusRecord_;
    const engine::MediaStatistics* mediaStatistics_ = nullptr;
    const engine::RecordingChunkPool* recordingChunks_ = nullptr;
    std::unique_ptr<CyclicBufferAnalysisNode> loadBuffer_;
    EngineObjectNode* arrangement_ = nullptr;

    base::core::String projectDirectory_;
    std::int32_t launchQuantization_ = 0;
    std::int32_t postRecordingAction_ = 0;
    double postRecordingActionTime_ = 0;
    std::int32_t totalProcessingDelay_ = 0;
    std::atomic<std::int32_t> overloadCountdown_{0};
    std::atomic<bool> compensatesRecordingLatency_{false};
    bool withoutDevice_ = false;
    // The transport let go of was playing (audio thread).
    bool leftPlayingTransport_ = false;

    std::array<const engine::EventBufferBase*, maxNoteBuffers> noteBuffers_{};
    std::int64_t droppedNoteBuffers_ = 0;
};

} // namespace kvl::mirror
