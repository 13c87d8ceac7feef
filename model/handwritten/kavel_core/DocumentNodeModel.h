#pragma once

#include "engine/mirror/document/DocumentModel.h"

#include <cstdint>

namespace kvl::core {

class KavelDocument;

// What the document root's node reads of a document: the nodes of its objects (created on demand),
// its lists and settings. The document's engine side hands one to the node it creates
// (KavelDocumentNode(document, model)). Model thread.
class DocumentNodeModel final : public DocumentModel
{
public:
    explicit DocumentNodeModel(KavelDocument& document) noexcept : document_(document) {}

    engine::Engine* engine() override;
    EngineObjectNode* documentStateNode() override;
    EngineObjectNode* previewDocumentStateNode() override;
    std::int32_t launchQuantization() override;
    std::int32_t postRecordingAction() override;
    double postRecordingActionTime() override;
    MetronomeNode* metronomeNode() override;
    base::core::String projectDirectory() override;
    OmniNoteSourceNode* omniSourceNode() override;
    NoteSourceNode* computerKeyboardNode() override;
    NoteSourceNode* onscreenKeyboardNode() override;
    bool soloAsCue() override;
    TrackGroupNode* mainTrackGroupNode() override;
    EngineObjectNode* arrangementNode() override;
    TransportNode* transportNode() override;
    CueMarkerTimelineNode* loopMarkersNode() override;
    std::int32_t totalProcessingDelay() override;
    MonitoringRouterNode* monitoringRouterNode() override;
    AudioDestinationNode* previewDestinationNode() override;
    AudioDestinationNode* cueDestinationNode() override;
    CyclicBufferAnalysisNode* loadBufferNode() override;
    EngineSharedMemoryHelperNode* statusRecordNode() override;
    const engine::MediaStatistics* mediaStatistics() override;
    const engine::RecordingChunkPool* recordingChunkPool() override;
    void resolveDescendantReferences() override;
    void createChildNodes(std::int32_t relation, EngineObjectNode& node) override;

private:
    KavelDocument& document_;
};

} // namespace kvl::core
