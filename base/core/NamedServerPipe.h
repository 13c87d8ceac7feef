#pragma once

#include "base/core/NamedPipe.h"
#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <chrono>
#include <functional>

namespace base::core {

// The server end of a channel of one-way pipes between this process and a client process: always
// the "-from-client" pipe, and the "-to-client" pipe when made with the outbound direction. The
// pipes are Unix-domain stream sockets in the per-user pipe folder (mode 0700, so only this user
// can connect), created exclusively: a path that already exists is refused. Each pipe takes one
// client; its path is removed once the client is in, or when this object goes.
// The client opens "-to-client" for reading first (when it exists), then "-from-client" for
// writing, as waitForConnection accepts them in that order.
class NamedServerPipe : public Object
{
public:
    NamedServerPipe(const NamedServerPipe&) = delete;
    NamedServerPipe& operator=(const NamedServerPipe&) = delete;
    // Closes the connected pipe's input stream, then its output stream, ignoring failures; closes
    // and removes any pipe that no client reached.
    ~NamedServerPipe() override;

    // Creates the channel's pipes, outbound first; a client may connect from now on. A pipe left
    // under the channel's name by an owner that has ended (see ownerTag) is removed first.
    // IOException "Could create named pipe: " and the reason when one cannot be made (also when
    // its path exists); nothing is left behind then.
    static SmartPtr<NamedServerPipe> create(const String& channelName, bool withOutbound);

    // Blocks, without time-out, until the client has opened every pipe of the channel, outbound
    // first; returns the connected pair with 65536-byte buffered streams (also kept here). Both
    // ends belong to one client process: when clients race for the channel, the inbound ends of
    // the others are closed. IOException "Failed while waiting for outbound host pipe connection: "
    // or "... inbound ..." with the system's text, also when the client closes its outbound end
    // before opening the inbound one.
    SmartPtr<NamedPipe> waitForConnection();
    // As above, but gives up when the client has not opened every pipe within the limit (the
    // system's time-out text, ETIMEDOUT) or when keepWaiting, asked every few milliseconds while
    // nothing happens, answers false (the system's cancel text, ECANCELED). A pipe already accepted
    // stays with this object; its other pipes may still be opened by a later wait.
    SmartPtr<NamedPipe> waitForConnection(std::chrono::milliseconds limit,
                                          const std::function<bool()>& keepWaiting);

    const String& getChannelName() const noexcept { return channelName_; }

private:
    NamedServerPipe() noexcept = default;

    // Creates, binds and listens on one pipe; returns the listening descriptor.
    static int createPipeHandle(const String& channelName, bool toClient);
    // Accepts the one client of a listening pipe, then closes it and removes its path. With a
    // paired handle (the channel's end accepted first) only a client in the same process as that
    // end's is taken; ends of other clients are closed, and the wait fails when the paired end
    // hangs up.
    struct WaitLimit
    {
        std::chrono::steady_clock::time_point deadline;
        const std::function<bool()>* keepWaiting;
    };
    int acceptClient(int& listeningHandle, bool toClient, const char* failureMessage, int pairedHandle,
                     const WaitLimit* limit = nullptr);
    SmartPtr<NamedPipe> connect(const WaitLimit* limit);
    void discardPipe(int& listeningHandle, bool toClient) noexcept;

    int inboundHandle_ = -1;
    int outboundHandle_ = -1;
    int acceptedOutbound_ = -1; // an outbound end accepted by a wait that then gave up
    bool hasOutbound_ = false;
    bool hasInbound_ = false;
    String channelName_;
    SmartPtr<NamedPipe> connectedPipe_;
};

} // namespace base::core
