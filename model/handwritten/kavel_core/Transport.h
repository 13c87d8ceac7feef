#pragma once

#include "kavel_core/TransportBase.h"

#include "engine/core/runtime/devices/IoDevice.h"
#include "engine/mirror/messages/kavel_core/TransportLine.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a document's transport (or of a preview transport's own): its node owns the
// song position and takes the groove's node. The application's changes post to the node under the
// transport's messages (line::transport), in every case, also when the value is the one held. Start
// and stop are a handshake with the engine's audio device: the application asks to start, the device
// answers "transport_starting", the application says it is ready and the device starts the node and
// answers "transport_started"; a stop request is answered "transport_stopped".
// Model thread.
class Transport : public TransportBase,
                  public engine::TransportRequestTarget,
                  private line::transport::Actions
{
public:
    using TransportBase::TransportBase;

    mirror::EngineObjectNode* createEngineNode() override;

    // Set for good once a preview transport takes this transport as its own: only then does
    // "is_playing" reach the node.
    void markAsPreviewTransportsOwn() noexcept { previewTransportsOwn_ = true; }
    bool isPreviewTransportsOwn() const noexcept { return previewTransportsOwn_; }

    // The application's three requests. A start goes to the audio device of the engine running the
    // document (nothing happens while no engine or device runs it); ready and stop go to the node
    // when it exists, which hands them to the device on the audio thread.
    void requestTransportStart() override;
    void transportReadyToStart() override;
    void requestTransportStop() override;
    // The device's answer to a start request: "transport_starting" to the application.
    void transportStarting() override { TransportBase::transportStarting(); }

    // The node's actions: transport_starting, transport_started, transport_stopped and
    // engine_jumped_to_queued_position (each sent to the application), record and
    // write_arranger_automation as the engine switched them; other codes are ignored.
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;

    // After the generated setter: the loop markers message with the node that the new arrangement's cue
    // markers have now (their track group's), or none; the transport wraps at their loop region.
    void setCurrentTimeline(ArrangementTimeline* target) override;
    // The loop markers message as it stands (the current arrangement's cue markers' node, or
    // none): for a node that comes back into play after others moved on. Nothing without a node.
    void postLoopMarkers();

    void applyPlaybackStartTime(double value) override;
    void applyPlaybackStartTimeInSeconds(double value) override;
    void applyIsPlaying(bool value) override;
    void applyPreRollOnTransportStart(std::int32_t value) override;

private:
    void onStarting() override { transportStarting(); }
    void onStarted() override { transportStarted(); }
    void onStopped() override { transportStopped(); }
    void onRecord(bool on) override { setRecord(on); }
    void onWriteArrangerAutomation(bool on) override { setWriteArrangerAutomation(on); }
    void onJumpedToQueuedPosition() override { engineJumpedToQueuedPosition(); }

    bool previewTransportsOwn_ = false;
};

} // namespace kvl::core
