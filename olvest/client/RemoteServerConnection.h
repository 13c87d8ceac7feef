#pragma once

#include "olvest/protocol/ServerConnection.h"

#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/Socket.h"

#include <atomic>
#include <cstdint>

namespace olvest::client {

// A server connection over a TCP socket on which the service handshake has been made: protocol
// objects travel in the compact binary encoding, resolved in the process-wide protocol model under
// the default read options.
class RemoteServerConnection : public protocol::ServerConnection
{
public:
    static base::core::SmartPtr<RemoteServerConnection>
    create(const base::core::SmartPtr<base::core::Socket>& socket);

    io::ObjectInput& getInput() override { return *input_; }
    io::ObjectOutput& getOutput() override { return *output_; }
    // Shuts the socket down in both directions, once. The descriptor itself is released with the
    // connection, so that a thread still in a read never meets a reused descriptor.
    void close() override;
    // Within drainMillis and drainByteLimit; a close from another thread ends the wait.
    void closeAfterServer() override;
    static constexpr std::int32_t drainMillis = 10000;
    static constexpr std::uint64_t drainByteLimit = std::uint64_t{1} << 30;
    // Through the socket's buffered input stream, when the streams attached are the socket's.
    bool awaitInput() override;
    void attachStreams(const base::core::SmartPtr<base::core::InputStream>& input,
                       const base::core::SmartPtr<base::core::OutputStream>& output) override;

    const base::core::SmartPtr<base::core::Socket>& getSocket() const noexcept { return socket_; }
    bool isClosed() const noexcept { return closed_.load(); }

protected:
    explicit RemoteServerConnection(const base::core::SmartPtr<base::core::Socket>& socket);

private:
    base::core::SmartPtr<base::core::Socket> socket_;
    base::core::SmartPtr<core::CompactBinaryObjectInput> input_;
    // The input's byte stream, when it is a buffered one.
    base::core::SmartPtr<base::core::BufferedInputStream> bytes_;
    base::core::SmartPtr<core::CompactBinaryObjectOutput> output_;
    std::atomic<bool> closed_{false};
};

} // namespace olvest::client
