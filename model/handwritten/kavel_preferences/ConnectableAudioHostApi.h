#pragma once

#include "kavel_preferences/ConnectableAudioHostApiBase.h"

namespace kvl::preferences {

// A host interface whose device connects to other programs' ports: the application asks for the
// list of those ports with "update_clients_and_ports".
class ConnectableAudioHostApi : public ConnectableAudioHostApiBase
{
public:
    using ConnectableAudioHostApiBase::ConnectableAudioHostApiBase;

    // Lists the other programs' ports to the application; nothing by default.
    void updateClientsAndPorts() override {}
};

} // namespace kvl::preferences
