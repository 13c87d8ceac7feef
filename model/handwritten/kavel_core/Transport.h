#pragma once

#include "kavel_core/TransportBase.h"

namespace kvl::core {

// The engine's side of a transport: its node owns the song position and takes the groove's node.
// The transport's attribute hooks and start protocol come with the transport's own work. Model
// thread.
class Transport : public TransportBase
{
public:
    using TransportBase::TransportBase;

    EngineObjectNode* createEngineNode() override;
    // The start and stop protocol with the device comes with the transport's own work; until then
    // the application's requests leave the transport as it is.
    void requestTransportStart() override {}
    void transportReadyToStart() override {}
    void requestTransportStop() override {}
    // The device's transport reports: 4 transport_starting, 5 transport_started, 6
    // transport_stopped, each sent to the application.
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override;
};

} // namespace kvl::core
