#pragma once

#include "base/core/String.h"
#include "engine/mirror/NodeListsModel.h"

#include <cstdint>

namespace engine {
class Engine;
struct MediaStatistics;
class RecordingChunkPool;
} // namespace engine

namespace kvl::mirror {

class AudioDestinationNode;
class CueMarkerTimelineNode;
class CyclicBufferAnalysisNode;
class EngineObjectNode;
class EngineSharedMemoryHelperNode;
class MetronomeNode;
class MonitoringRouterNode;
class NoteSourceNode;
class OmniNoteSourceNode;
class TrackGroupNode;
class TransportNode;

// What the document root node asks of the document model object (the model's KavelDocument
// implements it) while it is built. Every node getter creates the node on demand and may answer
// null where the document holds no such object. createChildNodes fills relations 0 to 5 of the
// root (KavelDocumentNode's relations). Model thread only.
class DocumentModel : public NodeListsModel
{
public:
    // The engine that runs the document; null while there is none.
    virtual engine::Engine* engine() = 0;
    virtual EngineObjectNode* documentStateNode() = 0;
    virtual EngineObjectNode* previewDocumentStateNode() = 0;
    // "launch_quantization" as its ordinal.
    virtual std::int32_t launchQuantization() = 0;
    // "clip_launcher_post_recording_action" as its ordinal, and its delay in beats
    // ("clip_launcher_post_recording_action_time").
    virtual std::int32_t postRecordingAction() { return 0; }
    virtual double postRecordingActionTime() { return 0; }
    virtual MetronomeNode* metronomeNode() = 0;
    virtual base::core::String projectDirectory() = 0;
    virtual OmniNoteSourceNode* omniSourceNode() = 0;
    virtual NoteSourceNode* computerKeyboardNode() = 0;
    virtual NoteSourceNode* onscreenKeyboardNode() = 0;
    virtual bool soloAsCue() = 0;
    virtual TrackGroupNode* mainTrackGroupNode() = 0;
    // The node of the main track group's "master_arrangement" (not owned by the root).
    virtual EngineObjectNode* arrangementNode() = 0;
    virtual TransportNode* transportNode() = 0;
    // The node of the cue markers of the transport's current timeline, whose loop region the
    // transport wraps at, as it is now (the timeline's track group owns it); null without one.
    virtual CueMarkerTimelineNode* loopMarkersNode() = 0;
    virtual std::int32_t totalProcessingDelay() = 0;
    virtual MonitoringRouterNode* monitoringRouterNode() = 0;
    virtual AudioDestinationNode* previewDestinationNode() = 0;
    virtual AudioDestinationNode* cueDestinationNode() = 0;
    // The node of "cpu_load_buffer".
    virtual CyclicBufferAnalysisNode* loadBufferNode() = 0;
    // The node of "engine_shared_memory_helper": where the engine status record goes.
    virtual EngineSharedMemoryHelperNode* statusRecordNode() = 0;
    // What the status record shows of streaming and recording: the media manager's statistics and
    // the recording chunk pool of the engine's process, or null where there is none.
    virtual const engine::MediaStatistics* mediaStatistics() { return nullptr; }
    virtual const engine::RecordingChunkPool* recordingChunkPool() { return nullptr; }
    // resolveReferences of every node that already exists among the document's descendants, once
    // the root is built.
    virtual void resolveDescendantReferences() = 0;

protected:
    ~DocumentModel() = default;
};

} // namespace kvl::mirror
