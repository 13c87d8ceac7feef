#pragma once

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <chrono>

namespace base::core {

// A connected pair of one-way pipes, seen from the server: the input stream reads what the client
// writes into "-from-client", the output stream writes what the client reads from "-to-client".
// Either direction may be missing (null stream). The two streams may be used by two threads at
// once, one reading and one writing; each stream by one thread at a time.
class NamedPipe : public Object
{
public:
    NamedPipe(const String& name, const SmartPtr<BufferedInputStream>& inputStream,
              const SmartPtr<BufferedOutputStream>& outputStream) noexcept;
    NamedPipe(const NamedPipe&) = delete;
    NamedPipe& operator=(const NamedPipe&) = delete;
    // Closes the input stream, then the output stream (writing out what is buffered), ignoring
    // every failure: a client that has gone makes no noise here.
    ~NamedPipe() override;

    // The path of one pipe of a channel: the per-user pipe folder ("$XDG_RUNTIME_DIR/tenvol/pipe",
    // else "/tmp/tenvol-<uid>/pipe"), then the channel name and "-to-client" (toClient) or
    // "-from-client". In the channel name "%" becomes "%25" and "/" becomes "%2F", so every
    // channel is one file of that folder. Server and client must both build names with this.
    static String pipeName(const String& channelName, bool toClient);

    // The client ends of a channel that a server has made (NamedServerPipe): when twoWay,
    // "-to-client" for reading first; then "-from-client" for writing. Each opens at once, with no
    // waiting and no retry; IOException "Could open named pipe handle on client: " and the
    // system's text when one cannot be opened (the end opened before is closed again). The streams
    // are buffered with 65536 bytes; closing the input wakes a read that blocks on another thread.
    static SmartPtr<NamedPipe> openClient(const String& channelName, bool twoWay);

    // A read of the input stream that gets no byte for the limit fails (see
    // NamedPipeInputStream::setReadTimeLimit), and so does a write or flush of the output stream
    // that the other end takes nothing of for the limit (NamedPipeOutputStream::setPatience).
    void setTimeLimit(std::chrono::milliseconds limit);

    const SmartPtr<BufferedInputStream>& getInputStream() const noexcept { return inputStream_; }
    const SmartPtr<BufferedOutputStream>& getOutputStream() const noexcept { return outputStream_; }
    const String& getName() const noexcept { return name_; }

private:
    SmartPtr<BufferedInputStream> inputStream_;
    SmartPtr<BufferedOutputStream> outputStream_;
    String name_;
};

} // namespace base::core
