#pragma once

#include "engine/mirror/document/DocumentModel.h"

#include <cstdint>

namespace kvl::core {

class KavelDocument;

// What the document root's node reads of a document: the nodes of its objects (created on demand),
// its lists and settings. The document's engine side hands one to the node it creates
// (KavelDocumentNode(document, model)). Model thread.
class DocumentNodeModel final : public mirror::DocumentModel
{
public:
    explicit DocumentNodeModel(KavelDocument& document) noexcept : document_(document) {}

    engine::Engine* engine() override;
    mirror::EngineObjectNode* documentStateNode() override;
    mirror::EngineObjectNode* previewDocumentStateNode() override;
    std::int32_t launchQuantization() override;
    std::int32_t postRecordingAction() override;
    double postRecordingActionTime() override;
    mirror::MetronomeNode* metronomeNode() override;
    base::core::String projectDirectory() override;
    mirror::OmniNoteSourceNode* omniSourceNode() override;
    mirror::NoteSourceNode* computerKeyboardNode() override;
    mirror::NoteSourceNode* onscreenKeyboardNode() override;
    bool soloAsCue() override;
    mirror::TrackGroupNode* mainTrackGroupNode() override;
    mirror::EngineObjectNode* arrangementNode() override;
    mirror::TransportNode* transportNode() override;
    mirror::CueMarkerTimelineNode* loopMarkersNode() override;
    std::int32_t totalProcessingDelay() override;
    mirror::MonitoringRouterNode* monitoringRouterNode() override;
    mirror::AudioDestinationNode* previewDestinationNode() override;
    mirror::AudioDestinationNode* cueDestinationNode() override;
    mirror::CyclicBufferAnalysisNode* loadBufferNode() override;
    mirror::EngineSharedMemoryHelperNode* statusRecordNode() override;
    const engine::MediaStatistics* mediaStatistics() override;
    const engine::RecordingChunkPool* recordingChunkPool() override;
    void resolveDescendantReferences() override;
    void createChildNodes(std::int32_t relation, mirror::EngineObjectNode& node) override;

private:
    KavelDocument& document_;
};

} // namespace kvl::core
