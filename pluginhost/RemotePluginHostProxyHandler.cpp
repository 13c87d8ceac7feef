/*
 * Carries the engine's traffic over two paths that meet at the plug-in instances. Requests go from
 * the main pipe through a reader thread into the host's ring, and answers go back on the main or
 * the asynchronous pipe; audio commands skip that ring, as each worker thread reads its own pipe
 * and calls the instance itself. The two paths share the instance table, whose busy counts make
 * closing an instance wait for the workers inside it. The order is construct, start, then shutdown
 * or destruction, both of which end in the same one-time stopping of threads and pipes.
 */
#include "pluginhost/RemotePluginHostProxyHandler.h"

#include "pluginhost/lib/PluginHostNames.h"
#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/PluginInstance.h"
#include "pluginhost/lib/WireFormat.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"
#include "base/platform/ThreadControl.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace pluginhost {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

SmartPtr<PluginHostRequest> readPluginHostRequest(const SmartPtr<PluginHostProxyHandler>& handler,
                                                  base::core::InputStream& in)
{
    const std::int32_t type = in.readByte();
    // The body of an unknown request has no known length, so the next request could not be found
    // after it. The exception therefore ends the reading for good: RequestThread treats it like
    // the end of the pipe.
    if (type >= PluginHostRequest::typeCount) {
        StringBuilder message("Unknown request type ");
        message.appendInt(type);
        throw IOException(message.toString());
    }
    SmartPtr<PluginHostRequest> request = PluginHostRequest::create(static_cast<std::uint8_t>(type), handler);
    request->read(in);
    return request;
}

RemotePluginAudioContext::RemotePluginAudioContext(std::int32_t engineProcessId,
                                                   std::int32_t connectionNumber, PluginInstance& instance)
    : PluginAudioContext(instance.host().frameCapacity(), instance.getAudioInputCount(),
                         instance.getAudioOutputCount(), instance.getParameterCount()),
      instance_(&instance), engineProcessId_(engineProcessId), connectionNumber_(connectionNumber)
{
    // This has to come before block() is used, and belongs in this constructor: during the base's
    // constructor a virtual call would not reach this class's allocate, and the ids that name the
    // section would not be set yet.
    layOutBuffers();
    std::memset(block(), 0, blockSize());
    // Written after the zeroing, which would otherwise wipe the guards out again.
    writeGuards();
}

std::uint8_t* RemotePluginAudioContext::allocate(std::uint64_t size)
{
    // The context keeps the section as a member because the pointer returned below is a view into
    // it: the block is usable just as long as section_ holds this object.
    section_ = SmartPtr<base::core::SharedMemory>::fromNew(new base::core::SharedMemory(size));
    section_->create(pluginSharedMemoryName(engineProcessId_, connectionNumber_, instance_->instanceId()),
                     size);
    return static_cast<std::uint8_t*>(section_->getView());
}

// This and the two methods below go straight to the instance, without the table lookup and busy
// count of withInstance. A caller must itself make sure that the instance is not being closed.
void RemotePluginAudioContext::startProcessing()
{
    instance_->startProcessing();
}

std::int32_t RemotePluginAudioContext::process(std::int32_t frameCount, bool inputActive, bool realtime)
{
    return instance_->process(frameCount, inputActive, realtime);
}

void RemotePluginAudioContext::stopProcessing()
{
    instance_->stopProcessing();
}

// Reads requests on "main" and posts them to the host. When "main" ends or carries garbage, posts
// a shut-down: the program ends with the engine.
class RemotePluginHostProxyHandler::RequestThread final : public base::core::Thread
{
public:
    RequestThread(RemotePluginHostProxyHandler& handler, PluginHost& host,
                  SmartPtr<base::core::BufferedInputStream> input)
        : Thread("RemotePluginHostProxyHandler"), handler_(handler), host_(host), input_(std::move(input))
    {
    }
    // The members that run uses are destroyed right after this body, so the thread must have ended
    // by then. The join wakes nothing: a thread blocked in a read needs stop first.
    ~RequestThread() override { join(); }

    void run() override
    {
        // A counted reference for as long as the thread runs, handed to each request it reads. The
        // handler must already be held by someone else when the thread starts.
        const SmartPtr<PluginHostProxyHandler> bound(&handler_);
        try {
            while (!stop_.load()) {
                SmartPtr<PluginHostRequest> request = readPluginHostRequest(bound, *input_);
                // Taken at once, not behind a plug-in's load on the host thread: the worker's
                // next start of an instance tells it.
                if (request->getRequestType() == PluginHostRequest::setBlockSize) {
                    host_.announceBlockSize(static_cast<SetBlockSizeRequest&>(*request).blockSize());
                    continue;
                }
                // A false here means that stop was called while the ring was full, so the loop
                // leaves without posting a shut-down.
                if (!post(request))
                    return;
            }
        } catch (const IOException&) {
        }
        stop_.store(true);
        post(SmartPtr<PluginHostRequest>::fromNew(new ShutdownRequest(bound)));
    }

    void stop()
    {
        // The flag goes first, so that the reader, woken by the close, finds it set and does not
        // wait for room in the ring. The thread calling stop may be the one that empties the ring,
        // and it is about to block in the join.
        stop_.store(true);
        try {
            input_->close();
        } catch (const IOException&) {
        }
        join();
    }

private:
    // Waits for room in the host's ring; false when stopped meanwhile.
    bool post(const SmartPtr<PluginHostRequest>& request)
    {
        // The ring is tried before the flag is looked at, so a request gets one attempt even after
        // stop. A refused request is tried again every millisecond.
        while (!host_.postAction(request)) {
            if (stop_.load())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    RemotePluginHostProxyHandler& handler_;
    PluginHost& host_;
    SmartPtr<base::core::BufferedInputStream> input_;
    std::atomic<bool> stop_{false};
};

// Serves one worker pipe: start, stop and process commands on the instances, at the highest audio
// priority with denormals flushed to zero.
class RemotePluginHostProxyHandler::AudioThread final : public base::core::Thread
{
public:
    static constexpr std::int32_t highestAudioPriority = 0;

    AudioThread(RemotePluginHostProxyHandler& handler, std::int32_t workerIndex)
        : Thread("RemoteAudioThread", highestAudioPriority), handler_(handler), workerIndex_(workerIndex)
    {
    }
    ~AudioThread() override { join(); }

    void run() override
    {
        const std::uint32_t savedMode = base::platform::enterWorkerFloatingPointMode();
        try {
            SmartPtr<base::core::NamedPipe> pipe = base::core::NamedPipe::openClient(
                pluginPipeName(handler_.engineProcessId(), handler_.connectionNumber(),
                               workerChannel(workerIndex_)),
                true);
            {
                // Published under the lock so that stop can close the pipe from another thread. If
                // stop comes before this, it finds no pipe to close, but it has already set stop_,
                // and serve checks that before its first read.
                std::lock_guard lock(pipeMutex_);
                pipe_ = pipe;
            }
            serve(*pipe->getInputStream(), *pipe->getOutputStream());
        } catch (const base::core::EOSException&) {
            // The engine closed its end: the normal end of a connection.
        } catch (const IOException& e) {
            // When stop closes the input under a blocked read, the failure is expected and not
            // reported.
            if (!stop_.load()) {
                StringBuilder line("Lost connection on audio thread: ");
                line << e.getMessage();
                base::core::standardError->writeLine(line);
            }
        }
        // The engine's side of this pipe learns at once that nobody serves it any more.
        SmartPtr<base::core::NamedPipe> pipe;
        {
            // Moving the pipe out leaves pipe_ empty, so a later stop has nothing to close and
            // just joins. The closing itself is done outside the lock.
            std::lock_guard lock(pipeMutex_);
            pipe = std::move(pipe_);
        }
        if (pipe) {
            // The plus signs turn both lambdas into the same function pointer type, which the list
            // needs. Each close has its own try, so a failure on the output still lets the input
            // be closed.
            for (auto close : {+[](base::core::NamedPipe& p) { p.getOutputStream()->close(); },
                               +[](base::core::NamedPipe& p) { p.getInputStream()->close(); }}) {
                try {
                    close(*pipe);
                } catch (const IOException&) {
                }
            }
        }
        base::platform::restoreFloatingPointMode(savedMode);
    }

    // Wakes the thread's read, waits for the thread, then closes the pipe.
    void stop()
    {
        stop_.store(true);
        SmartPtr<base::core::NamedPipe> pipe;
        {
            std::lock_guard lock(pipeMutex_);
            // A copy, not a move: the thread may still be using the pipe, and the copied reference
            // keeps it alive through the close even if run drops its own.
            pipe = pipe_;
        }
        if (pipe && pipe->getInputStream()) {
            try {
                pipe->getInputStream()->close();
            } catch (const IOException&) {
            }
        }
        join();
    }

private:
    void serve(base::core::BufferedInputStream& in, base::core::BufferedOutputStream& out)
    {
        serveWorkerCommands(in, out, stop_,
                            [this](std::int32_t id, auto&& work) { return handler_.withInstance(id, work); });
    }

    RemotePluginHostProxyHandler& handler_;
    std::int32_t workerIndex_;
    std::mutex pipeMutex_;
    SmartPtr<base::core::NamedPipe> pipe_;
    std::atomic<bool> stop_{false};
};

RemotePluginHostProxyHandler::RemotePluginHostProxyHandler(SmartPtr<PluginHost> host,
                                                           std::int32_t engineProcessId,
                                                           std::int32_t connectionNumber,
                                                           std::int32_t workerCount)
    : PluginHostProxyHandler(std::move(host)), engineProcessId_(engineProcessId),
      connectionNumber_(connectionNumber), workerCount_(workerCount)
{
    // The parameter host was moved into the base class and is empty by now, so the host is reached
    // through the method of the same name.
    this->host()->setProxyHandler(this);
    mainPipe_ = base::core::NamedPipe::openClient(
        pluginPipeName(engineProcessId, connectionNumber, String("main")), true);
    // A borrowed pointer, like asyncOutput_ below: the pipe member owns the stream and must stay
    // in place as long as answers are written.
    mainOutput_ = mainPipe_->getOutputStream().get();
    asyncPipe_ = base::core::NamedPipe::openClient(
        pluginPipeName(engineProcessId, connectionNumber, String("async-replies")), false);
    asyncOutput_ = asyncPipe_->getOutputStream().get();
}

void RemotePluginHostProxyHandler::start()
{
    // The engine waits for the worker pipes in index order; each thread opens its own.
    for (std::int32_t i = 0; i < workerCount_; ++i) {
        audioThreads_.push_back(std::make_unique<AudioThread>(*this, i));
        audioThreads_.back()->start();
    }
    requestThread_ = std::make_unique<RequestThread>(*this, *this->host(), mainPipe_->getInputStream());
    requestThread_->start();
}

RemotePluginHostProxyHandler::~RemotePluginHostProxyHandler()
{
    // The worker threads use the table and this handler, so they must be gone before the members
    // are destroyed. After an earlier shutdown this call does nothing.
    stopThreads();
    // The host is cleared just when it still points here, so that a handler set since then stays
    // in place.
    if (host()->proxyHandler() == this)
        host()->setProxyHandler(nullptr);
}

void RemotePluginHostProxyHandler::writeAnswerHead(PluginHostRequest& request, bool ok,
                                                   base::core::BufferedOutputStream*& out)
{
    // An asynchronous answer can arrive among others, so its id goes ahead of the result: for id 7
    // the pipe carries the int32 7, the bool, then the body. An answer on the main pipe has no id
    // and starts with the bool.
    if (request.isAsynchronous()) {
        out = asyncOutput_;
        wire::writeInt32(*out, request.asyncId());
    } else {
        out = mainOutput_;
    }
    wire::writeBool(*out, ok);
}

void RemotePluginHostProxyHandler::sendReply(PluginHostRequest& request,
                                             const SmartPtr<PluginHostReply>& reply)
{
    base::core::BufferedOutputStream* out = nullptr;
    writeAnswerHead(request, true, out);
    // Without a reply the answer is the head alone, the same bytes that sendSuccess writes.
    if (reply)
        reply->write(*out);
    out->flush();
}

void RemotePluginHostProxyHandler::sendSuccess(PluginHostRequest& request)
{
    base::core::BufferedOutputStream* out = nullptr;
    writeAnswerHead(request, true, out);
    out->flush();
}

void RemotePluginHostProxyHandler::sendError(PluginHostRequest& request, const String& message)
{
    base::core::BufferedOutputStream* out = nullptr;
    writeAnswerHead(request, false, out);
    out->writeString(message);
    out->flush();
}

void RemotePluginHostProxyHandler::sendNotification(PluginHostNotification& notification)
{
    // The 0 stands where an asynchronous answer has its id, and no bool follows it. An
    // asynchronous request must therefore not use 0 as its id. Nothing locks this stream, so
    // writing from a second thread could mix two messages.
    wire::writeInt32(*asyncOutput_, 0);
    notification.write(*asyncOutput_);
    asyncOutput_->flush();
}

void RemotePluginHostProxyHandler::shutdown()
{
    host()->quit();
    stopThreads();
}

void RemotePluginHostProxyHandler::stopThreads()
{
    // Both shutdown and the destructor come here. The flag is a plain bool, so the two calls must
    // not run at the same time, and neither may come from the reader or a worker thread, which
    // would join itself.
    if (stopped_)
        return;
    stopped_ = true;
    // The reader goes first, so no new request reaches the ring while the rest is taken down. It
    // is null when start was never called.
    if (requestThread_)
        requestThread_->stop();
    // The answer pipes are closed before the workers are waited for, since a worker's stop lasts
    // until the plug-in call it is in returns.
    for (base::core::NamedPipe* pipe : {asyncPipe_.get(), mainPipe_.get()}) {
        if (pipe && pipe->getOutputStream()) {
            try {
                pipe->getOutputStream()->close();
            } catch (const IOException&) {
            }
        }
    }
    for (auto& thread : audioThreads_)
        thread->stop();
}

void RemotePluginHostProxyHandler::createAudioContext(PluginInstance& instance)
{
    // The block is made before the instance enters the table, so a worker that finds the instance
    // finds its block too. If making it throws, the table is unchanged.
    instance.setAudioContext(SmartPtr<PluginAudioContext>::fromNew(
        new RemotePluginAudioContext(engineProcessId_, connectionNumber_, instance)));
    std::lock_guard lock(tableMutex_);
    table_[instance.instanceId()] = TableEntry{&instance, 0};
}

bool RemotePluginHostProxyHandler::instanceClosing(PluginInstance& instance)
{
    std::unique_lock lock(tableMutex_);
    // An id that is missing, or that now belongs to another instance, leaves nothing to wait for
    // or remove.
    const auto found = table_.find(instance.instanceId());
    if (found == table_.end() || found->second.instance != &instance)
        return true;
    // The wait gives up the lock so that workers can leave, and holds it again when it returns, so
    // none can enter between the count reading 0 and the erase. With one worker inside, busy is 1;
    // its leaving makes it 0 and notifies, and the entry goes. Calling this from work running on
    // the same instance would wait forever. The iterator stays valid because withInstance changes
    // just the count; an insertion from another thread during the wait could break it.
    tableIdle_.wait(lock, [&] { return found->second.busy == 0; });
    table_.erase(found);
    return true;
}

} // namespace pluginhost
