/*
 * Answers the document node's questions about the model by reading the document at the moment of
 * each call; nothing is cached here. Most node getters go through nodeOf, which asks the object
 * for its node and gives null when the object is absent. The loop markers and the reference pass
 * differ: they use nodes that already exist and create none. Child lists are handled by
 * createChildNodes, which picks the document list that belongs to a relation and fills the given
 * node from it.
 */
#include "kavel_core/DocumentNodeModel.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/timelines/EventTimelineNode.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/transport/MetronomeNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/ArrangementCueMarkerTimeline.h"
#include "kavel_core/ArrangementTimeline.h"
#include "kavel_core/ChildNodes.h"
#include "kavel_core/ComputerKeyboardSource.h"
#include "kavel_core/ControlScriptNoteSource.h"
#include "kavel_core/CueMarkerTimeline.h"
#include "kavel_core/CyclicBufferAnalysisComponent.h"
#include "kavel_core/DocumentState.h"
#include "kavel_core/EngineHardwareAudioDestination.h"
#include "kavel_core/EngineHardwareAudioSource.h"
#include "kavel_core/EngineHardwareNoteDestination.h"
#include "kavel_core/EngineRecordedFileNameProvider.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/Metronome.h"
#include "kavel_core/MonitoringAudioDestination.h"
#include "kavel_core/MonitoringRouter.h"
#include "kavel_core/OmniNoteSource.h"
#include "kavel_core/OnscreenKeyboardSource.h"
#include "kavel_core/PerUserEngineSettings.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/Transport.h"

#include "engine/core/media/MediaManager.h"
#include "engine/core/runtime/SampleWriter.h"
#include "engine/mirror/KavelEngine.h"

#include "olvest/core/objects/TypeCast.h"

#include <vector>

namespace kvl::core {

namespace {

// The node of an object that may be absent, as the node class the caller knows it to have.
template <class Node, class Object> Node* nodeOf(Object* object)
{
    // The cast is unchecked, so the caller must name the class that the object's createEngineNode
    // really makes. A wrong class here would compile and then misread the node.
    return object ? static_cast<Node*>(object->getEngineNode()) : nullptr;
}

} // namespace

engine::Engine* DocumentNodeModel::engine()
{
    return document_.kavelEngine();
}

base::core::String DocumentNodeModel::projectDirectory()
{
    return document_.getProjectDirPath();
}

bool DocumentNodeModel::soloAsCue()
{
    return document_.getSoloAsCue();
}

std::int32_t DocumentNodeModel::totalProcessingDelay()
{
    return document_.getTotalProcessingDelay();
}

mirror::EngineObjectNode* DocumentNodeModel::documentStateNode()
{
    return nodeOf<mirror::EngineObjectNode>(document_.getDocumentState());
}

mirror::EngineObjectNode* DocumentNodeModel::previewDocumentStateNode()
{
    return nodeOf<mirror::EngineObjectNode>(document_.getPreviewDocumentState());
}

std::int32_t DocumentNodeModel::launchQuantization()
{
    // A document without a launch quantization value reports id 0.
    return document_.getLaunchQuantization() ? document_.getLaunchQuantization()->getValueId() : 0;
}

std::int32_t DocumentNodeModel::postRecordingAction()
{
    return document_.postRecordingAction();
}

double DocumentNodeModel::postRecordingActionTime()
{
    return document_.postRecordingActionTime();
}

mirror::MetronomeNode* DocumentNodeModel::metronomeNode()
{
    return nodeOf<mirror::MetronomeNode>(document_.getMetronome());
}

mirror::OmniNoteSourceNode* DocumentNodeModel::omniSourceNode()
{
    return nodeOf<mirror::OmniNoteSourceNode>(document_.getMIDIOMNISource());
}

mirror::NoteSourceNode* DocumentNodeModel::computerKeyboardNode()
{
    return nodeOf<mirror::NoteSourceNode>(document_.getComputerKeyboardSource());
}

mirror::NoteSourceNode* DocumentNodeModel::onscreenKeyboardNode()
{
    return nodeOf<mirror::NoteSourceNode>(document_.getOnscreenKeyboardSource());
}

mirror::TrackGroupNode* DocumentNodeModel::mainTrackGroupNode()
{
    return nodeOf<mirror::TrackGroupNode>(document_.getTrackGroup());
}

mirror::EngineObjectNode* DocumentNodeModel::arrangementNode()
{
    // The arrangement's timeline has no node class yet: the transport plays no arrangement.
    return nullptr;
}

mirror::TransportNode* DocumentNodeModel::transportNode()
{
    // The transport's node also needs the model object that its actions go to, so this getter does
    // more than look up a node.
    auto* node = nodeOf<mirror::TransportNode>(document_.getTransport());
    if (node)
        node->setActionTarget(document_.getTransport());
    // The target is set again on every call. Without a transport the result is null and no target
    // is set.
    return node;
}

mirror::CueMarkerTimelineNode* DocumentNodeModel::loopMarkersNode()
{
    // The node its track group made: an arrangement outside the groups has no loop in the engine.
    Transport* transport = document_.getTransport();
    // Each step may be missing: no transport, no current timeline or no cue marker timeline all
    // end in null.
    ArrangementTimeline* timeline = transport ? transport->getCurrentTimeline() : nullptr;
    EngineObject* markers = timeline ? timeline->getCueMarkerTimeline() : nullptr;
    // Asking with engineNodeIfCreated keeps this getter from making a node that no track group
    // owns. The result is null until the group has made it, so a caller must be ready for null
    // even when the timeline exists.
    return markers ? static_cast<mirror::CueMarkerTimelineNode*>(markers->engineNodeIfCreated()) : nullptr;
}

mirror::MonitoringRouterNode* DocumentNodeModel::monitoringRouterNode()
{
    return nodeOf<mirror::MonitoringRouterNode>(document_.getMonitoringRouter());
}

mirror::AudioDestinationNode* DocumentNodeModel::previewDestinationNode()
{
    return nodeOf<mirror::AudioDestinationNode>(document_.getPreviewAudioDestination());
}

mirror::AudioDestinationNode* DocumentNodeModel::cueDestinationNode()
{
    return nodeOf<mirror::AudioDestinationNode>(document_.getCueAudioDestination());
}

mirror::CyclicBufferAnalysisNode* DocumentNodeModel::loadBufferNode()
{
    return nodeOf<mirror::CyclicBufferAnalysisNode>(document_.getCpuLoadBuffer());
}

mirror::EngineSharedMemoryHelperNode* DocumentNodeModel::statusRecordNode()
{
    return nodeOf<mirror::EngineSharedMemoryHelperNode>(document_.getEngineSharedMemoryHelper());
}

const engine::MediaStatistics* DocumentNodeModel::mediaStatistics()
{
    // The qualified name selects EngineObject's own engineContext. Without a context, or without a
    // media manager in it, there are no statistics to point to.
    const mirror::EngineContext* context = document_.EngineObject::engineContext();
    engine::MediaManager* media = context ? context->mediaManager() : nullptr;
    // The caller receives a pointer to the object the manager hands out, not a copy, so it must
    // not be kept beyond that object's life.
    return media ? &media->statistics() : nullptr;
}

const engine::RecordingChunkPool* DocumentNodeModel::recordingChunkPool()
{
    const mirror::EngineContext* context = document_.EngineObject::engineContext();
    engine::SampleWriter* writer = context ? context->sampleWriter() : nullptr;
    // As with the media statistics, this is a pointer to the writer's pool and not a copy; it is
    // null when the context or the writer is missing.
    return writer ? &writer->chunkPool() : nullptr;
}

void DocumentNodeModel::resolveDescendantReferences()
{
    // The list is collected in full before any reference is resolved, so the loop runs over its
    // own vector and not over the document's lists.
    std::vector<olvest::core::ModelObject*> descendants;
    document_.getDescendants(descendants);
    // Most descendants are notes and events of a few classes: the cast is looked up by type.
    for (olvest::core::ModelObject* descendant : descendants) {
        // Descendants that are no EngineObject come out as null and are passed over.
        auto* object = olvest::core::castByType<EngineObject>(descendant);
        // Only nodes that exist already are resolved. Asking with getEngineNode instead could
        // build nodes in the middle of this pass.
        if (mirror::EngineObjectNode* node = object ? object->engineNodeIfCreated() : nullptr)
            node->resolveReferences(object);
    }
}

void DocumentNodeModel::createChildNodes(std::int32_t relation, mirror::EngineObjectNode& node)
{
    // The relation number selects the document list. The same number goes on to
    // createChildNodesFrom with the count and an accessor, so the children land in the node under
    // the relation that was asked for.
    switch (relation) {
    case line::kavel_document::relation::hardwareAudioSources:
        // The accessor must read the same list as the count beside it, since indices from 0 up to
        // that count are passed to it. A new relation needs its own case with a matching pair.
        createChildNodesFrom(node, relation, document_.engineHardwareAudioSourcesCount(),
                             [this](std::int32_t i) { return document_.engineHardwareAudioSourceAt(i); });
        break;
    case line::kavel_document::relation::hardwareAudioDestinations:
        createChildNodesFrom(
            node, relation, document_.engineHardwareAudioDestinationsCount(),
            [this](std::int32_t i) { return document_.engineHardwareAudioDestinationAt(i); });
        break;
    case line::kavel_document::relation::controlScriptNoteSources:
        createChildNodesFrom(node, relation, document_.controlScriptNoteSourcesCount(),
                             [this](std::int32_t i) { return document_.controlScriptNoteSourceAt(i); });
        break;
    case line::kavel_document::relation::hardwareNoteDestinations:
        createChildNodesFrom(node, relation, document_.engineHardwareNoteDestinationsCount(),
                             [this](std::int32_t i) { return document_.engineHardwareNoteDestinationAt(i); });
        break;
    case line::kavel_document::relation::perUserEngineSettings:
        createChildNodesFrom(node, relation, document_.perUserEngineSettingsCount(),
                             [this](std::int32_t i) { return document_.perUserEngineSettingsAt(i); });
        break;
    case line::kavel_document::relation::recordedFileNameProviders:
        createChildNodesFrom(node, relation, document_.recordedFileNameProvidersCount(),
                             [this](std::int32_t i) { return document_.recordedFileNameProviderAt(i); });
        break;
    // A relation not named above creates no children and leaves the node as it is.
    default:
        break;
    }
}

} // namespace kvl::core
