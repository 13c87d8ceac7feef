#pragma once

#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginHostProxyHandler.h"
#include "pluginhost/lib/PluginHostRequests.h"
#include "pluginhost/lib/PluginInstance.h"
#include "pluginhost/lib/WireFormat.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/NamedPipe.h"
#include "base/core/SharedMemory.h"
#include "base/core/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace pluginhost {

class RemotePluginHostProxyHandler;

// Serves the commands of one worker pipe until stop is set or the input fails (its IOException
// passes on): start (0) and stop (1) with an instance id, process (2) with an instance id, a frame
// count and the input-active and realtime bools, answered with the result as a big-endian int32
// sent at once (not flushed: the engine reads it before it sends its next command on the pipe);
// any other byte is skipped. withInstance(id, work) runs work on the instance of the
// id and answers false when there is none: a process for no instance answers 0.
template <class WithInstance>
void serveWorkerCommands(base::core::InputStream& in, base::core::BufferedOutputStream& out,
                         const std::atomic<bool>& stop, WithInstance&& withInstance)
{
    while (!stop.load()) {
        const std::int32_t command = in.readByte();
        switch (command) {
        case 0:
        case 1: {
            const std::int32_t id = wire::readInt32(in);
            withInstance(id, [command](PluginInstance& instance) {
                if (command == 0)
                    instance.startProcessing();
                else
                    instance.stopProcessing();
            });
            break;
        }
        case 2: {
            const std::int32_t id = wire::readInt32(in);
            const std::int32_t frameCount = wire::readInt32(in);
            const bool inputActive = wire::readBool(in);
            const bool realtime = wire::readBool(in);
            std::int32_t result = 0;
            withInstance(id, [&](PluginInstance& instance) {
                result = instance.process(frameCount, inputActive, realtime);
            });
            out.writeInt32(result);
            out.sendWaiting();
            break;
        }
        default:
            break;
        }
    }
}

// One request of "main": the type byte, then the request; IOException "Unknown request type " and
// the byte for a type the protocol does not have.
base::core::SmartPtr<PluginHostRequest>
readPluginHostRequest(const base::core::SmartPtr<PluginHostProxyHandler>& handler,
                      base::core::InputStream& in);

// The host side of an instance's block: a shared-memory section named for the engine, the
// connection and the instance, created here and mapped by the engine once the creation is
// answered. Host thread; the worker threads call the instance directly.
class RemotePluginAudioContext final : public PluginAudioContext
{
public:
    // IOException from the base library when the section cannot be made.
    RemotePluginAudioContext(std::int32_t engineProcessId, std::int32_t connectionNumber,
                             PluginInstance& instance);

    std::uint8_t* allocate(std::uint64_t size) override;
    void startProcessing() override;
    std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) override;
    void stopProcessing() override;

private:
    PluginInstance* instance_;
    std::int32_t engineProcessId_;
    std::int32_t connectionNumber_;
    base::core::SmartPtr<base::core::SharedMemory> section_;
};

// The far end of one engine proxy in the plug-in host program: opens the client ends of the
// engine's pipes, reads requests on "RemotePluginHostProxyHandler" and posts them to the host,
// whose thread (the program's main thread) executes them and writes every answer and notification
// through this object; one "RemoteAudioThread" per worker pipe serves start, stop and process.
//
// The worker threads find instances in a table of their own under a lock: an instance enters it
// when its block is made and leaves it (after any worker in it is done) before it is closed, so a
// worker never calls into an instance that is being closed. A command for an id not in the table
// does nothing; its process answers 0.
class RemotePluginHostProxyHandler final : public PluginHostProxyHandler
{
public:
    // Connects "main" and "async-replies". IOException "Could open named pipe handle on client: "
    // when one cannot be opened. Host thread.
    RemotePluginHostProxyHandler(base::core::SmartPtr<PluginHost> host, std::int32_t engineProcessId,
                                 std::int32_t connectionNumber, std::int32_t workerCount);
    // Starts the worker threads (each opens its own pipe) and the request reader, which holds a
    // counted reference to this handler: call it once this handler is held.
    void start();
    // Stops what still runs.
    ~RemotePluginHostProxyHandler() override;

    void sendReply(PluginHostRequest& request, const base::core::SmartPtr<PluginHostReply>& reply) override;
    void sendSuccess(PluginHostRequest& request) override;
    void sendError(PluginHostRequest& request, const base::core::String& message) override;
    void sendNotification(PluginHostNotification& notification) override;
    // Ends the host's loop, stops the reader, closes the answer pipes and stops the worker
    // threads; the program then exits with 0.
    void shutdown() override;
    void createAudioContext(PluginInstance& instance) override;
    bool instanceClosing(PluginInstance& instance) override;

    // Worker threads: runs work on the instance of the id unless there is none (false). Lock held
    // only to look up and to leave.
    template <class Work> bool withInstance(std::int32_t instanceId, Work&& work);

    std::int32_t connectionNumber() const noexcept { return connectionNumber_; }
    std::int32_t engineProcessId() const noexcept { return engineProcessId_; }

private:
    class RequestThread;
    class AudioThread;

    struct TableEntry
    {
        PluginInstance* instance = nullptr;
        std::int32_t busy = 0;
    };

    void writeAnswerHead(PluginHostRequest& request, bool ok, base::core::BufferedOutputStream*& out);
    void stopThreads();

    std::int32_t engineProcessId_;
    std::int32_t connectionNumber_;
    std::int32_t workerCount_;
    base::core::SmartPtr<base::core::NamedPipe> mainPipe_;
    base::core::SmartPtr<base::core::NamedPipe> asyncPipe_;
    base::core::BufferedOutputStream* mainOutput_ = nullptr;
    base::core::BufferedOutputStream* asyncOutput_ = nullptr;
    std::vector<std::unique_ptr<AudioThread>> audioThreads_;
    std::unique_ptr<RequestThread> requestThread_;
    bool stopped_ = false;

    std::mutex tableMutex_;
    std::condition_variable tableIdle_;
    std::unordered_map<std::int32_t, TableEntry> table_;
};

template <class Work> bool RemotePluginHostProxyHandler::withInstance(std::int32_t instanceId, Work&& work)
{
    PluginInstance* instance = nullptr;
    {
        std::lock_guard lock(tableMutex_);
        const auto found = table_.find(instanceId);
        if (found == table_.end())
            return false;
        ++found->second.busy;
        instance = found->second.instance;
    }
    struct Leave
    {
        RemotePluginHostProxyHandler& handler;
        std::int32_t id;
        ~Leave()
        {
            {
                std::lock_guard lock(handler.tableMutex_);
                const auto found = handler.table_.find(id);
                if (found != handler.table_.end())
                    --found->second.busy;
            }
            handler.tableIdle_.notify_all();
        }
    } leave{*this, instanceId};
    work(*instance);
    return true;
}

} // namespace pluginhost
