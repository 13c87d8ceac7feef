#pragma once

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace base::core {

// A blocking TCP client connection to a local service. All traffic, the service handshake
// included, runs through the two 1024-byte buffered streams. No lock: one thread may use the input
// stream while another uses the output stream; each stream one thread at a time. The streams
// point back at the Socket without holding a reference, so whoever keeps a stream keeps the Socket.
class Socket : public Object
{
public:
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    // Shuts the connection down in both directions and closes it.
    ~Socket() override;

    // A connected Socket with both streams ready; an empty host means the local host
    // (connectLocal). IOException with the resolver's text when the host cannot be resolved,
    // "Could not create socket: " or "Could not connect: " and the system's text otherwise. Only
    // the first address the resolver gives is tried.
    static SmartPtr<Socket> connect(const String& host, std::int32_t port);
    // Tries "127.0.0.1", "localhost" and "::1" in that order and returns the first connection;
    // IOException "Could not create local client socket:\n" and one line per failed name when
    // none connects.
    static SmartPtr<Socket> connectLocal(std::int32_t port);

    const SmartPtr<BufferedInputStream>& getInputStream() const noexcept { return inputStream_; }
    const SmartPtr<BufferedOutputStream>& getOutputStream() const noexcept { return outputStream_; }
    const String& getHost() const noexcept { return host_; }
    std::int32_t getPort() const noexcept { return port_; }

    // Bytes readable without waiting; IOException "ioctlsocket error." when the query fails.
    std::int32_t available();
    // Whether the peer has closed its sending side (or the connection is gone), whatever it sent
    // before that is still unread; does not wait.
    bool peerClosed() const noexcept;
    // One receive of at most size bytes (size at least 1); returns at least 1.
    // ConnectionClosedException when the peer has closed the connection, IOException "Error
    // reading from socket" on an error.
    std::int32_t receive(void* buffer, std::int32_t size);
    // Sends all length bytes; IOException "Error writing to socket" when they cannot all go out
    // (a peer that has gone never raises SIGPIPE).
    void send(const void* bytes, std::size_t length);
    // Shut down one direction, for the socket streams' close; nothing once the connection is gone.
    void shutdownReceiving() noexcept;
    void shutdownSending() noexcept;
    // Reads and drops what the peer still sends until it closes the connection (true), for at most
    // byteLimit bytes and the given time; false at either limit, on an error, or when the
    // connection is already gone. With sending shut down first, this lets a peer that is still
    // writing finish and read what was sent to it: closing under its writes would reset the
    // connection and lose that. Reads the socket itself, past the input stream's buffer; allocates
    // nothing.
    bool discardUntilClosed(std::uint64_t byteLimit, std::int32_t milliseconds) noexcept;

    // The service handshake by type name and service name, or by numeric id. Switches both
    // streams to UTF-16 big endian for good, sends the request and reads the one-byte reply:
    // returns on 0, throws IOException with the server's reason on 1 and "Unexpected response
    // from server" on any other byte; ConnectionClosedException when the server closes instead.
    // The whole reply must arrive within the handshake time limit, else IOException "The service
    // handshake did not finish within <n> ms"; a reason longer than maxRefusalBytes is refused as
    // an overlong wire string is.
    void registerService(const String& typeName, const String& serviceName);
    void registerConnection(std::int32_t serviceId);

    static constexpr std::int32_t defaultHandshakeTimeLimit = 30000; // milliseconds
    static constexpr std::uint64_t maxRefusalBytes = 64 * 1024;
    // For the handshakes that follow, on either side; at least 1 ms.
    void setHandshakeTimeLimit(std::int32_t milliseconds) noexcept
    {
        handshakeTimeLimit_ = milliseconds < 1 ? 1 : milliseconds;
    }

    // The server's side of the handshake, on a Socket that a ServerSocket accepted: the request
    // (by name, or by id when byName is false) and the answer.
    struct ServiceRequest
    {
        bool byName = true;
        String typeName;
        String serviceName;
        std::int32_t serviceId = 0;
    };
    // Switches both streams to UTF-16 big endian as registerService does and reads the request,
    // which must arrive within the handshake time limit (the IOException of registerService).
    // IOException "Unexpected service request" for an unknown request kind; the streams' own
    // exceptions when the client closes or sends too little.
    ServiceRequest readServiceRequest();
    // Accepts (an empty refusal) or refuses with the reason, which the client raises.
    void answerServiceRequest(const String& refusal);

private:
    friend class ServerSocket;

    Socket() noexcept = default;

    // Takes over a connected descriptor; then createStreams.
    void adopt(int handle, const String& host, std::int32_t port);

    // Resolves, creates and connects; then createStreams.
    void open(const String& host, std::int32_t port);
    void createStreams();
    void readHandshakeReply();

    // While it lives, receive fails once the handshake time limit from its start has passed.
    class HandshakeDeadline
    {
    public:
        explicit HandshakeDeadline(Socket& socket) noexcept;
        ~HandshakeDeadline();
        HandshakeDeadline(const HandshakeDeadline&) = delete;
        HandshakeDeadline& operator=(const HandshakeDeadline&) = delete;

    private:
        Socket& socket_;
    };
    // Waits until the descriptor has bytes to read or the receive deadline passes (IOException).
    void awaitReadable();

    // The descriptor stays open until destruction even after the peer has closed, so that a
    // thread still sending on it never reaches a descriptor number the process has reused;
    // connected_ tells the operations that the connection is gone.
    int handle_ = -1;
    std::atomic<bool> connected_{false};
    String host_;
    std::int32_t port_ = 0;
    std::int32_t handshakeTimeLimit_ = defaultHandshakeTimeLimit;
    // Monotonic microseconds by which receive must have bytes; 0 while no handshake runs.
    std::uint64_t receiveDeadline_ = 0;
    SmartPtr<BufferedInputStream> inputStream_;
    SmartPtr<BufferedOutputStream> outputStream_;
};

} // namespace base::core
