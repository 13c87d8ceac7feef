#include "olvest/client/CustomBuffer.h"

#include "olvest/client/Client.h"

namespace olvest::client {

CustomBuffer::~CustomBuffer()
{
    detach();
}

void CustomBuffer::detach()
{
    // The client may hold the last reference to this buffer: nothing of it is touched afterwards.
    Client* client = client_;
    client_ = nullptr;
    if (client)
        client->unregisterCustomBuffer(this);
}

} // namespace olvest::client
