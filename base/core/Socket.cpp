// The parts of Socket that need no system call: the local-host fallback, the streams and the
// service handshake. The system calls are in platform/Socket_posix.cpp.
#include "base/core/Socket.h"

#include "base/core/Clock.h"
#include "base/core/Exception.h"
#include "base/core/SocketInputStream.h"
#include "base/core/SocketOutputStream.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF16BEEncoding.h"

namespace base::core {

namespace {

constexpr std::uint64_t streamBufferSize = 1024;

// Request kinds and reply statuses of the service handshake.
constexpr std::uint8_t requestByName = 2;
constexpr std::uint8_t requestById = 3;
constexpr std::uint8_t replyAccepted = 0;
constexpr std::uint8_t replyRefused = 1;

} // namespace

SmartPtr<Socket> Socket::connect(const String& host, std::int32_t port)
{
    if (host.isEmpty())
        return connectLocal(port);
    // Held from the start, so that a failed open releases whatever it made.
    SmartPtr<Socket> socket(new Socket());
    socket->open(host, port);
    return socket;
}

SmartPtr<Socket> Socket::connectLocal(std::int32_t port)
{
    static const char* const names[] = {"127.0.0.1", "localhost", "::1"};
    String messages[3];
    for (int i = 0; i < 3; ++i) {
        try {
            return connect(String(names[i]), port);
        } catch (const IOException& e) {
            messages[i] = e.getMessage();
        }
    }
    StringBuilder text("Could not create local client socket:\n");
    for (int i = 0; i < 3; ++i)
        text << "Could not connect to " << names[i] << ": " << messages[i] << "\n";
    throw IOException(text.toString());
}

void Socket::createStreams()
{
    inputStream_ = makeCounted<BufferedInputStream>(SmartPtr<InputStream>(new SocketInputStream(this)),
                                                    streamBufferSize);
    outputStream_ = makeCounted<BufferedOutputStream>(SmartPtr<OutputStream>(new SocketOutputStream(this)),
                                                      streamBufferSize);
}

void Socket::registerService(const String& typeName, const String& serviceName)
{
    inputStream_->setEncoding(&UTF16BEEncoding::instance());
    outputStream_->setEncoding(&UTF16BEEncoding::instance());
    outputStream_->writeByte(requestByName);
    outputStream_->writeString(typeName);
    outputStream_->writeString(serviceName);
    outputStream_->flush();
    readHandshakeReply();
}

void Socket::registerConnection(std::int32_t serviceId)
{
    inputStream_->setEncoding(&UTF16BEEncoding::instance());
    outputStream_->setEncoding(&UTF16BEEncoding::instance());
    outputStream_->writeByte(requestById);
    // Most significant byte first whatever the stream's byte order.
    const auto id = static_cast<std::uint32_t>(serviceId);
    for (int shift = 24; shift >= 0; shift -= 8)
        outputStream_->writeByte(static_cast<std::uint8_t>(id >> shift));
    outputStream_->flush();
    readHandshakeReply();
}

Socket::ServiceRequest Socket::readServiceRequest()
{
    inputStream_->setEncoding(&UTF16BEEncoding::instance());
    outputStream_->setEncoding(&UTF16BEEncoding::instance());
    // A client that connects and says nothing must not hold a server's thread for good.
    HandshakeDeadline deadline(*this);
    ServiceRequest request;
    const std::uint8_t kind = inputStream_->readByte();
    if (kind == requestByName) {
        request.typeName = inputStream_->readString();
        request.serviceName = inputStream_->readString();
        return request;
    }
    if (kind != requestById)
        throw IOException("Unexpected service request");
    request.byName = false;
    std::uint32_t id = 0;
    for (int i = 0; i < 4; ++i)
        id = (id << 8) | inputStream_->readByte();
    request.serviceId = static_cast<std::int32_t>(id);
    return request;
}

void Socket::answerServiceRequest(const String& refusal)
{
    if (refusal.isEmpty()) {
        outputStream_->writeByte(replyAccepted);
    } else {
        outputStream_->writeByte(replyRefused);
        outputStream_->writeString(refusal);
    }
    outputStream_->flush();
}

Socket::HandshakeDeadline::HandshakeDeadline(Socket& socket) noexcept : socket_(socket)
{
    socket.receiveDeadline_ =
        currentTimeMicros() + 1000 * static_cast<std::uint64_t>(socket.handshakeTimeLimit_);
}

Socket::HandshakeDeadline::~HandshakeDeadline()
{
    socket_.receiveDeadline_ = 0;
}

void Socket::readHandshakeReply()
{
    // A server that accepts and never answers, or promises a reason and stalls, must not hold the
    // caller for good: the whole reply has one deadline.
    HandshakeDeadline deadline(*this);
    const std::uint8_t status = inputStream_->readByte();
    if (status == replyAccepted)
        return;
    if (status == replyRefused)
        throw IOException(inputStream_->readString(maxRefusalBytes));
    throw IOException("Unexpected response from server");
}

} // namespace base::core
