#pragma once

#include "kavel_core/TransportBase.h"

#include "engine/core/runtime/devices/IoDevice.h"

#include <cstdint>

namespace kvl::core {

// The engine's side of a document's transport (or of a preview transport's own): its node owns the
// song position and takes the groove's node. The application's changes post to the node under the
// transport's message numbers below, in every case, also when the value is the one held. Start and
// stop are a handshake with the engine's audio device: the application asks to start, the device
// answers "transport_starting", the application says it is ready (message 7) and the device starts
// the node and answers "transport_started"; a stop (message 3) is answered "transport_stopped".
// Model thread.
class Transport : public TransportBase, public engine::TransportRequestTarget
{
public:
    // Messages to the node; the settings that reach it unchanged are posted by the generated hooks
    // (engine/mirror/messages/KavelCoreMessages.h).
    static constexpr std::int32_t playbackStartTimeMessage = 0;          // double, beats
    static constexpr std::int32_t playbackStartTimeInSecondsMessage = 1; // double
    static constexpr std::int32_t stopMessage = 3;                       // no value
    static constexpr std::int32_t readyToStartMessage = 7;               // no value
    static constexpr std::int32_t isPlayingMessage = 8;                  // bool, preview transports only
    static constexpr std::int32_t preRollMessage = 21;                   // int32
    static constexpr std::int32_t loopMarkersMessage = 25; // node: the current arrangement's cue markers

    // Actions from the node or the device.
    static constexpr std::int32_t startingAction = 4;
    static constexpr std::int32_t startedAction = 5;
    static constexpr std::int32_t stoppedAction = 6;
    static constexpr std::int32_t recordAction = 9;                   // bool
    static constexpr std::int32_t writeArrangerAutomationAction = 10; // bool
    static constexpr std::int32_t jumpedToQueuedPositionAction = 25;

    using TransportBase::TransportBase;

    EngineObjectNode* createEngineNode() override;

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

    // 4 transport_starting, 5 transport_started, 6 transport_stopped, 25
    // engine_jumped_to_queued_position (each sent to the application), 9 and 10 record and
    // write_arranger_automation as the engine switched them (bool); other codes are ignored.
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;

    // After the generated setter: message 25 with the node that the new arrangement's cue markers
    // have now (their track group's), or none; the transport wraps at their loop region.
    void setCurrentTimeline(ArrangementTimeline* target) override;

    void applyPlaybackStartTime(double value) override;
    void applyPlaybackStartTimeInSeconds(double value) override;
    void applyIsPlaying(bool value) override;
    void applyPreRollOnTransportStart(std::int32_t value) override;

private:
    bool previewTransportsOwn_ = false;
};

} // namespace kvl::core
