/*
 * Wraps a socket's byte streams in object streams and ends the connection either at once or after
 * draining the peer. The object streams are null until attachStreams has run, which is why create
 * does both steps. Both ways of ending consult closed_, which close alone sets.
 */
#include "olvest/client/RemoteServerConnection.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/protocol/ProtocolModel.h"

namespace olvest::client {

using base::core::SmartPtr;

RemoteServerConnection::RemoteServerConnection(const SmartPtr<base::core::Socket>& socket) : socket_(socket)
{
}

SmartPtr<RemoteServerConnection> RemoteServerConnection::create(const SmartPtr<base::core::Socket>& socket)
{
    SmartPtr<RemoteServerConnection> connection(new RemoteServerConnection(socket));
    connection->attachStreams(socket->getInputStream(), socket->getOutputStream());
    return connection;
}

void RemoteServerConnection::attachStreams(const SmartPtr<base::core::InputStream>& input,
                                           const SmartPtr<base::core::OutputStream>& output)
{
    input_ = SmartPtr<core::CompactBinaryObjectInput>(
        new core::CompactBinaryObjectInput(input, SmartPtr<core::Model>(protocol::ProtocolModel::instance()),
                                           SmartPtr<const core::ReadOptions>(&core::defaultReadOptions())));
    output_ = SmartPtr<core::CompactBinaryObjectOutput>(new core::CompactBinaryObjectOutput(output));
    bytes_ = SmartPtr<base::core::BufferedInputStream>(
        dynamic_cast<base::core::BufferedInputStream*>(input.get()));
}

bool RemoteServerConnection::awaitInput()
{
    // Without a buffered stream there is nothing to check ahead, so the answer is true at once.
    return !bytes_ || bytes_->awaitByte();
}

void RemoteServerConnection::close()
{
    // The exchange lets one of several concurrent callers through.
    if (closed_.exchange(true) || !socket_)
        return;
    socket_->shutdownReceiving();
    socket_->shutdownSending();
}

void RemoteServerConnection::closeAfterServer()
{
    if (closed_.load() || !socket_)
        return;
    // closed_ stays false during the drain, so another thread's close can still get past its
    // check.
    socket_->shutdownSending();
    socket_->discardUntilClosed(drainByteLimit, drainMillis);
    close();
}

} // namespace olvest::client
