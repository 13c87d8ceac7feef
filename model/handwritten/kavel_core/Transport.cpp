/*
 * Carries a transport's state to its engine node and the node's actions back to the model.
 * createEngineNode passes the current settings as one snapshot; later changes to start time,
 * pre-roll and loop markers travel as separate messages. Starting goes through the audio device,
 * which answers on this object, while ready and stop are posted to the node. Start times are
 * checked before they are stored, so a refused value reaches neither the model nor the node.
 */
#include "kavel_core/Transport.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/runtime/Engine.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"
#include "engine/mirror/transport/GrooveNode.h"
#include "engine/mirror/transport/TransportNode.h"
#include "kavel_core/ArrangementCueMarkerTimeline.h"
#include "kavel_core/ArrangementTimeline.h"
#include "kavel_core/CrossfadeValueAtom.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/Groove.h"
#include "kavel_core/LinkedNodes.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/TimeSignatureValue.h"
#include "olvest/core/errors/IllegalArgumentException.h"

#include "base/core/StringBuilder.h"

namespace kvl::core {

mirror::EngineObjectNode* Transport::createEngineNode()
{
    // The groove is optional; the node is built with a null groove node when the transport has
    // none.
    auto* groove = getGroove() ? static_cast<mirror::GrooveNode*>(getGroove()->getEngineNode()) : nullptr;

    mirror::TransportSettings settings;
    settings.playbackStartTime = getPlaybackStartTime();
    settings.playbackStartTimeInSeconds = getPlaybackStartTimeInSeconds();
    settings.loopStartTimeInSeconds = getLoopStartTimeInSeconds();
    settings.queuedArrangerLaunchPosition = getQueuedArrangerLaunchPosition();
    // Only a preview transport's own plays from its is_playing; the document's starts through the
    // device's handshake.
    settings.isPlaying = previewTransportsOwn_ && getIsPlaying();
    settings.record = getRecord();
    settings.overdubWhenRecording = getOverdubWhenRecording();
    settings.overdubPlayingLauncherClips = getOverdubPlayingLauncherClips();
    settings.punchIn = getPunchIn();
    settings.punchOut = getPunchOut();
    // With no write mode set, the node receives 0.
    settings.automationWriteMode =
        getAutomationWriteMode() ? static_cast<std::int32_t>(getAutomationWriteMode()->getValueId()) : 0;
    settings.preRollBars = getPreRollOnTransportStart();
    settings.writeArrangerAutomation = getWriteArrangerAutomation();
    settings.writeClipLauncherAutomation = getWriteClipLauncherAutomation();
    if (const TimeSignatureValue* signature = getTimeSignature()) {
        settings.numerator = signature->getNumerator();
        settings.denominator = signature->getDenominator();
        settings.tickRate = signature->getTickRate();
    }

    // The tempo atom's value stands for the atom until its node has run once.
    const double tempo = getTempo() ? getTempo()->getValue() : 120.0;
    const mirror::EngineContext* context = engineContext();
    const engine::Engine* engine = context ? context->engine() : nullptr;
    // The running device's rate; else the rate the document's nodes are built for.
    double sampleRate = context ? double(context->format().sampleRate) : 48000.0;
    // The engine's rate wins only once it is above zero. With a context format of 48000 and an
    // engine running at 44100 the node gets 44100; while the engine still reports 0 it gets 48000.
    if (engine && engine->blockContext().sampleRate > 0)
        sampleRate = engine->blockContext().sampleRate;

    auto* node = new mirror::TransportNode(this, groove, tempo, settings, sampleRate);
    // Gives null both for a missing object and for a node that is not a ComponentNode, so the
    // adopt calls below must accept null.
    const auto componentNode = [](EngineObject* object) {
        return object ? dynamic_cast<mirror::ComponentNode*>(object->getEngineNode()) : nullptr;
    };
    node->adoptTempoNode(componentNode(getTempo()));
    node->adoptCrossfadeNode(componentNode(getCrossfade()));
    if (EngineSharedMemoryHelper* helper = getEngineSharedMemoryHelper())
        node->adoptSharedMemoryHelper(
            dynamic_cast<mirror::EngineSharedMemoryHelperNode*>(helper->getEngineNode()));
    return node;
}

void Transport::requestTransportStart()
{
    mirror::EngineContext* context = engineContext();
    engine::Engine* engine = context ? context->engine() : nullptr;
    // The device is handed this object as its request target and answers through
    // transportStarting. Without a context, engine or device the request is dropped, and nothing
    // here repeats it later.
    if (engine::IoDevice* device = engine ? engine->device() : nullptr)
        device->requestTransportStart(*this);
}

void Transport::transportReadyToStart()
{
    // Uses the node only if it exists already: being ready must not create one.
    if (engineNodeIfCreated())
        line::transport::postReadyToStart(*this);
}

void Transport::requestTransportStop()
{
    if (engineNodeIfCreated())
        line::transport::postStopRequest(*this);
}

void Transport::handleEngineAction(std::int32_t code, engine::Arguments* arguments)
{
    // Decoded codes arrive at the private on... overrides in the header. onRecord, for example,
    // calls setRecord, so a switch made by the engine also updates the model.
    line::transport::dispatchAction(*this, code, arguments);
}

void Transport::setCurrentTimeline(ArrangementTimeline* target)
{
    // The base setter must run first, because postLoopMarkers reads the current timeline back from
    // the model; in the other order the node would get the previous arrangement's markers.
    TransportBase::setCurrentTimeline(target);
    postLoopMarkers();
}

void Transport::postLoopMarkers()
{
    ArrangementTimeline* current = getCurrentTimeline();
    // A null target is still posted when there is no current arrangement, so the node lets go of
    // the markers it held.
    postTargetNode(*this, line::transport::message::loopMarkers,
                   current ? current->getCueMarkerTimeline() : nullptr, TargetNode::current);
}

namespace {

// A start time the transport cannot take (not a number, infinite, or beyond what its tick and
// sample positions hold) is refused before anything is stored: the old value stays.
void checkStartTime(const char* member, double value)
{
    // The range test belongs to the node class, so model and node share one limit, and the error
    // text below quotes that same maxStartTime.
    if (mirror::TransportNode::isStartTime(value))
        return;
    base::core::StringBuilder text(member);
    text << " ";
    text.appendDouble(value);
    text << " is not a time from -";
    text.appendDouble(mirror::TransportNode::maxStartTime);
    text << " to ";
    text.appendDouble(mirror::TransportNode::maxStartTime);
    throw olvest::core::IllegalArgumentException(text.toString());
}

} // namespace

void Transport::applyPlaybackStartTime(double value)
{
    // Throws on a bad value, which skips the store and the post together. A good value is posted
    // even when it equals the stored one, so setting the same start time twice sends two messages.
    checkStartTime("playback_start_time", value);
    storeAndPostAlways(line::transport::message::playbackStartTime, playbackStartTime_, value);
}

void Transport::applyPlaybackStartTimeInSeconds(double value)
{
    checkStartTime("playback_start_time_in_seconds", value);
    storeAndPostAlways(line::transport::message::playbackStartTimeInSeconds, playbackStartTimeInSeconds_,
                       value);
}

void Transport::applyIsPlaying(bool value)
{
    // Only a preview transport's own transport plays at the application's word; the document's
    // plays through the start handshake.
    if (previewTransportsOwn_)
        storeAndPostAlways(line::transport::message::playing, isPlaying_, value);
    else
        olvest::core::storeIfChanged(isPlaying_, value);
}

void Transport::applyPreRollOnTransportStart(std::int32_t value)
{
    // No range check here: the bar count is stored and posted as given, also when unchanged.
    storeAndPostAlways(line::transport::message::preRoll, preRollOnTransportStart_, value);
}

} // namespace kvl::core
