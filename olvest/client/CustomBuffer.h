#pragma once

#include "base/core/Object.h"

namespace olvest::client {

class Client;

// Data that a part of the engine collects on its own and turns into model changes only when the
// client flushes (before the reduction buffer is flushed, on the manager's thread). Register it
// with Client::registerCustomBuffer; it leaves the client when detached or destroyed.
class CustomBuffer : public base::core::Object
{
public:
    explicit CustomBuffer(Client* client) noexcept : client_(client) {}
    ~CustomBuffer() override;

    // Records the buffered data as changes (setters and operation calls).
    virtual void flush() = 0;
    // Leaves the client's list; the client field becomes null.
    void detach();

    Client* getClient() const noexcept { return client_; }
    // Called by the client when it lets its buffers go.
    void clearClient() noexcept { client_ = nullptr; }

private:
    Client* client_;
};

} // namespace olvest::client
