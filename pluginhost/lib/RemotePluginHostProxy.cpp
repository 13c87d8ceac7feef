#include "pluginhost/lib/RemotePluginHostProxy.h"

#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHostNames.h"
#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/WireFormat.h"

#include "base/core/Assertion.h"
#include "base/core/Exception.h"
#include "base/core/NamedPipeOutputStream.h"
#include "base/core/SharedMemory.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <functional>
#include <thread>

namespace pluginhost {

using base::core::IOException;
using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;

namespace {

// How long a host whose pipe closed unasked gets to be seen ended before the pipe's text stands.
constexpr std::chrono::milliseconds hostEndWait{2000};

// What ended a host process: its signal or its exit code; the fallback while it still runs.
String describeHostEnd(base::core::ChildProcess& child, const String& fallback)
{
    const std::optional<std::int32_t> status = child.waitForExit(hostEndWait);
    if (!status)
        return fallback;
    StringBuilder text("the host process ");
    if (*status > 128 && *status < 128 + 65) {
        const int signal = *status - 128;
        text << "was ended by signal ";
        text.appendInt(signal);
        if (const char* name = sigabbrev_np(signal))
            text << " (SIG" << name << ")";
    } else {
        text << "exited with code ";
        text.appendInt(*status);
    }
    return text.toString();
}

// Connection numbers of this process's proxies, from 1; with the engine's process id in every
// name they tell one host connection from all others on the machine.
std::atomic<std::int32_t> nextConnectionNumber{1};

String decimal(std::int32_t value)
{
    StringBuilder text;
    text.appendInt(value);
    return text.toString();
}

} // namespace

// One call into the manager, from before the manager is read until the call has come back: the
// proxy's count of calls holds it, which letGoOfManager waits out. Neither allocates nor blocks (a
// processing thread makes them). A thread remembers the proxy it is inside the manager of, so that
// letting go from within such a call does not wait for itself.
class RemotePluginHostProxy::ManagerEntry final
{
public:
    explicit ManagerEntry(RemotePluginHostProxy& proxy) noexcept : proxy_(proxy), outer_(inside)
    {
        // Counted before the manager is read, and both in the one total order with the clearing
        // and the count's reading in letGoOfManager: a call either sees no manager or is waited for.
        proxy_.managerCalls_.fetch_add(1);
        inside = outer_.proxy == &proxy_ ? Inside{&proxy_, outer_.depth + 1} : Inside{&proxy_, 1};
        manager_ = proxy_.manager_.load();
        if (manager_)
            if (ManagerCallHook* hook = proxy_.managerCallHook_.load())
                hook->beforeManagerCall();
    }
    ~ManagerEntry()
    {
        inside = outer_;
        proxy_.managerCalls_.fetch_sub(1);
    }
    ManagerEntry(const ManagerEntry&) = delete;
    ManagerEntry& operator=(const ManagerEntry&) = delete;

    // Null when the owner has let go.
    RemotePluginHostProxyManager* manager() const noexcept { return manager_; }
    // How many calls into `proxy`'s manager the calling thread is inside.
    static std::int32_t depthOf(const RemotePluginHostProxy& proxy) noexcept
    {
        return inside.proxy == &proxy ? inside.depth : 0;
    }

private:
    struct Inside
    {
        const RemotePluginHostProxy* proxy = nullptr;
        std::int32_t depth = 0;
    };
    static thread_local Inside inside;

    RemotePluginHostProxy& proxy_;
    Inside outer_;
    RemotePluginHostProxyManager* manager_ = nullptr;
};

thread_local RemotePluginHostProxy::ManagerEntry::Inside RemotePluginHostProxy::ManagerEntry::inside;

// Reads "async-replies" until the proxy is dead or the pipe fails. Whatever ends it marks the host
// dead, so that no request waits for an answer that can no longer come.
class RemotePluginHostProxy::ReplyThread final : public base::core::Thread
{
public:
    explicit ReplyThread(RemotePluginHostProxy& proxy) : Thread("Plugin async reply"), proxy_(proxy) {}
    ~ReplyThread() override { join(); }

    void run() override
    {
        threadId_.store(std::this_thread::get_id());
        try {
            while (proxy_.readAsyncMessage()) {
            }
        } catch (const base::core::Exception& e) {
            StringBuilder line("Plugin host async reply reader thread crashed");
            line << e.getMessage();
            base::core::standardOutput->writeLine(line);
            proxy_.onHostDied(e.getMessage(), false);
        } catch (...) {
            base::core::standardOutput->writeLine(
                String("Plugin host async reply reader thread crashed with unknown exception"));
            proxy_.onHostDied(String("unknown exception on the reply thread"), false);
        }
    }

    bool isCurrent() const noexcept { return threadId_.load() == std::this_thread::get_id(); }

private:
    RemotePluginHostProxy& proxy_;
    std::atomic<std::thread::id> threadId_{};
};

// Kills a host that owes the answer to a request past the round-trip limit (a plug-in stuck in a
// call): the reply thread then sees the pipes break and reports the death as a hang. It only reads
// the pending ids and their send times; it releases nothing of the proxy's.
class RemotePluginHostProxy::Watchdog final : public base::core::Thread
{
public:
    explicit Watchdog(RemotePluginHostProxy& proxy) : Thread("Plugin host watchdog"), proxy_(proxy) {}
    ~Watchdog() override { stop(); }

    // Ends the thread and waits for it; later calls do nothing.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
        }
        wake_.notify_all();
        join();
    }

    void run() override
    {
        using namespace std::chrono;
        const auto limit = duration_cast<steady_clock::duration>(proxy_.limits_.roundTrip);
        // A look a few times within the limit: a hang is met a little past it at most.
        const auto tick = std::clamp<steady_clock::duration>(limit / 8, milliseconds(5), milliseconds(250));
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, tick, [this] { return stopped_; })) {
            if (proxy_.isDead())
                return;
            if (overdue(steady_clock::now() - limit)) {
                proxy_.onHostHung();
                return;
            }
        }
    }

private:
    // Forgets the send times of answered requests; true when a pending one was sent before `since`.
    bool overdue(std::chrono::steady_clock::time_point since)
    {
        std::lock_guard lock(proxy_.pendingMutex_);
        std::erase_if(proxy_.sentAt_, [&](const auto& entry) { return !proxy_.pending_.count(entry.first); });
        return std::any_of(proxy_.sentAt_.begin(), proxy_.sentAt_.end(),
                           [&](const auto& entry) { return entry.second < since; });
    }

    RemotePluginHostProxy& proxy_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
};

AudioThreadProxy::AudioThreadProxy(SmartPtr<base::core::NamedServerPipe> server,
                                   SmartPtr<base::core::NamedPipe> pipe,
                                   std::chrono::nanoseconds roundTrip) noexcept
    : server_(std::move(server)), pipe_(std::move(pipe)), roundTrip_(roundTrip)
{
    // The commands and results go straight through the pipe's own streams, which can neither raise
    // nor wait longer than asked: the buffered streams around them stay empty.
    if (pipe_->getInputStream())
        input_ = dynamic_cast<base::core::NamedPipeInputStream*>(pipe_->getInputStream()->inner().get());
    if (pipe_->getOutputStream())
        output_ = dynamic_cast<base::core::NamedPipeOutputStream*>(pipe_->getOutputStream()->inner().get());
    gone_ = !input_ || !output_;
}

void AudioThreadProxy::send(const std::uint8_t* bytes, std::size_t count) noexcept
{
    if (!gone_ && !output_->sendNow(bytes, count))
        gone_ = true;
}

void AudioThreadProxy::startProcessing(std::int32_t instanceId) noexcept
{
    std::uint8_t command[5] = {0};
    wire::putInt32(command + 1, instanceId);
    send(command, sizeof command);
}

void AudioThreadProxy::stopProcessing(std::int32_t instanceId) noexcept
{
    std::uint8_t command[5] = {1};
    wire::putInt32(command + 1, instanceId);
    send(command, sizeof command);
}

AudioThreadProxy::Collected AudioThreadProxy::collect(std::chrono::steady_clock::time_point deadline) noexcept
{
    while (answerBytes_ < sizeof answer_) {
        const auto left =
            std::max(deadline - std::chrono::steady_clock::now(), std::chrono::nanoseconds::zero());
        const std::int64_t got =
            input_->readWithin(answer_ + answerBytes_, sizeof answer_ - answerBytes_, left);
        if (got < 0) {
            gone_ = true;
            return Collected::gone;
        }
        if (got == 0)
            return Collected::late;
        answerBytes_ += static_cast<std::size_t>(got);
    }
    owed_ = false;
    answerBytes_ = 0;
    return Collected::result;
}

std::int32_t AudioThreadProxy::settle(bool realtime) noexcept
{
    if (gone_)
        return PluginAudioContext::hostGone;
    if (!owed_)
        return 0;
    // An earlier slice went on without its result. In real time a slice does not spend its budget
    // on another's result: it looks once; offline the result is waited for.
    const auto limit = sentAt_ + roundTrip_;
    const Collected earlier = collect(realtime ? std::chrono::steady_clock::now() : limit);
    if (earlier == Collected::gone)
        return PluginAudioContext::hostGone;
    if (earlier == Collected::late) {
        if (std::chrono::steady_clock::now() < limit)
            return PluginAudioContext::hostLate;
        gone_ = timedOut_ = true;
        return PluginAudioContext::hostGone;
    }
    return 0;
}

std::int32_t AudioThreadProxy::process(std::int32_t instanceId, std::int32_t frameCount, bool inputActive,
                                       bool realtime, std::chrono::nanoseconds wait) noexcept
{
    if (const std::int32_t earlier = settle(realtime); earlier != 0)
        return earlier;
    std::uint8_t command[11] = {2};
    wire::putInt32(command + 1, instanceId);
    wire::putInt32(command + 5, frameCount);
    command[9] = inputActive ? 1 : 0;
    command[10] = realtime ? 1 : 0;
    send(command, sizeof command);
    if (gone_)
        return PluginAudioContext::hostGone;
    owed_ = true;
    sentAt_ = std::chrono::steady_clock::now();
    switch (collect(sentAt_ + std::min(wait, roundTrip_))) {
    case Collected::gone:
        return PluginAudioContext::hostGone;
    case Collected::late:
        if (wait < roundTrip_)
            return PluginAudioContext::hostLate;
        gone_ = timedOut_ = true;
        return PluginAudioContext::hostGone;
    case Collected::result:
        break;
    }
    return static_cast<std::int32_t>(std::uint32_t{answer_[0]} << 24 | std::uint32_t{answer_[1]} << 16 |
                                     std::uint32_t{answer_[2]} << 8 | answer_[3]);
}

RemotePluginAudioContextProxy::RemotePluginAudioContextProxy(
    SmartPtr<RemotePluginHostProxy> proxy, std::int32_t instanceId, std::int32_t frameCapacity,
    std::int32_t inputCount, std::int32_t outputCount, std::int32_t parameterCount)
    : PluginAudioContext(frameCapacity, inputCount, outputCount, parameterCount), proxy_(std::move(proxy)),
      instanceId_(instanceId)
{
    layOutBuffers();
}

std::uint8_t* RemotePluginAudioContextProxy::allocate(std::uint64_t size)
{
    section_ = SmartPtr<base::core::SharedMemory>::fromNew(new base::core::SharedMemory(size));
    // Both processes have the block mapped now, so its name goes at once: nothing is left in the
    // system's shared-memory folder when the engine, the host or both are killed.
    section_->createOrTakeOver(
        pluginSharedMemoryName(base::core::currentProcessId(), proxy_->connectionNumber(), instanceId_),
        size);
    section_->removeName();
    return static_cast<std::uint8_t*>(section_->getView());
}

void RemotePluginAudioContextProxy::startProcessing()
{
    started_ = true;
    std::int32_t result = 0;
    readyWorker(result);
}

std::int32_t RemotePluginAudioContextProxy::reported(const AudioThreadProxy& worker, std::int32_t result)
{
    if (result == hostLate)
        proxy_->countLateSlice();
    else if (result == hostGone && worker.timedOut())
        proxy_->onHostHung();
    else if (result == hostGone)
        proxy_->onWorkerLost();
    return result;
}

std::int32_t RemotePluginAudioContextProxy::unserved(std::int32_t result) noexcept
{
    if (result == noWorkerPipe)
        proxy_->countSliceWithoutPipe();
    return result;
}

void RemotePluginAudioContextProxy::tellActivity(AudioThreadProxy& worker) noexcept
{
    if (started_ == hostStarted_)
        return;
    hostStarted_ = started_;
    if (started_)
        worker.startProcessing(instanceId_);
    else
        worker.stopProcessing(instanceId_);
    if (worker.isGone())
        proxy_->onWorkerLost();
}

AudioThreadProxy* RemotePluginAudioContextProxy::readyWorker(std::int32_t& result) noexcept
{
    // A host that died under another instance or another worker: nothing is sent.
    if (proxy_->isDead()) {
        result = hostGone;
        return nullptr;
    }
    AudioThreadProxy* worker = proxy_->currentWorker();
    if (!worker) {
        // Two threads on one pipe would mix their commands and answers: this thread sends nothing.
        // A slice asks once (claimBlock, or process alone) and stops at the answer.
        result = noWorkerPipe;
        return nullptr;
    }
    if (!worker->isGone())
        tellActivity(*worker);
    if (worker->isGone()) {
        result = hostGone;
        return nullptr;
    }
    return worker;
}

std::int32_t RemotePluginAudioContextProxy::claimBlock(bool realtime)
{
    std::int32_t result = 0;
    AudioThreadProxy* worker = readyWorker(result);
    return worker ? reported(*worker, worker->settle(realtime)) : unserved(result);
}

std::int32_t RemotePluginAudioContextProxy::process(std::int32_t frameCount, bool inputActive, bool realtime)
{
    std::int32_t result = 0;
    AudioThreadProxy* worker = readyWorker(result);
    if (!worker)
        return unserved(result);
    return reported(*worker, worker->process(instanceId_, frameCount, inputActive, realtime,
                                             proxy_->resultWait(frameCount, realtime)));
}

void RemotePluginAudioContextProxy::stopProcessing()
{
    started_ = false;
    std::int32_t result = 0;
    readyWorker(result);
}

RemotePluginHostProxy::RemotePluginHostProxy() noexcept = default;

RemotePluginHostProxy::~RemotePluginHostProxy()
{
    if (watchdog_)
        watchdog_->stop();
    stopReplyThread();
    workers_.clear();
    asyncServer_.reset();
    mainServer_.reset();
    // Releasing the child kills a host that still runs and reaps it.
    child_.reset();
}

SmartPtr<RemotePluginHostProxy> RemotePluginHostProxy::create(RemotePluginHostProxyManager* manager,
                                                              const String& hostProgramPath,
                                                              std::int32_t sampleRate, std::int32_t blockSize,
                                                              std::int32_t workerCount,
                                                              RemotePluginHostLimits limits)
{
    auto proxy = SmartPtr<RemotePluginHostProxy>::fromNew(new RemotePluginHostProxy());
    proxy->start(manager, hostProgramPath, sampleRate, blockSize, workerCount, limits);
    return proxy;
}

void RemotePluginHostProxy::start(RemotePluginHostProxyManager* manager, const String& hostProgramPath,
                                  std::int32_t sampleRate, std::int32_t blockSize, std::int32_t workerCount,
                                  RemotePluginHostLimits limits)
{
    manager_ = manager;
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;
    workerCount_ = workerCount;
    limits_ = limits;
    child_ = SmartPtr<base::core::ChildProcess>::fromNew(new base::core::ChildProcess());
    connectionNumber_ = nextConnectionNumber.fetch_add(1);

    const std::int32_t engine = base::core::currentProcessId();
    auto channel = [&](const String& name) { return pluginPipeName(engine, connectionNumber_, name); };
    mainServer_ = base::core::NamedServerPipe::create(channel(String("main")), true);
    asyncServer_ = base::core::NamedServerPipe::create(channel(String("async-replies")), false);
    std::vector<SmartPtr<base::core::NamedServerPipe>> workerServers;
    for (std::int32_t i = 0; i < workerCount; ++i)
        workerServers.push_back(base::core::NamedServerPipe::create(channel(workerChannel(i)), true));

    child_->launch({hostProgramPath, String("host"), decimal(sampleRate), decimal(blockSize),
                    decimal(connectionNumber_), decimal(workerCount)});

    // One deadline for every pipe; a host that has exited is not waited for.
    const auto deadline = std::chrono::steady_clock::now() + limits.connect;
    const std::function<bool()> hostRuns = [this] { return !child_->exitStatus(); };
    auto connect = [&](base::core::NamedServerPipe& server) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        try {
            return server.waitForConnection(std::max(left, std::chrono::milliseconds(0)), hostRuns);
        } catch (const IOException&) {
            if (const auto status = child_->exitStatus()) {
                StringBuilder message("Plugin host exited with code ");
                message.appendInt(*status);
                message << " before it connected";
                throw IOException(message.toString());
            }
            throw;
        }
    };
    SmartPtr<base::core::NamedPipe> mainPipe = connect(*mainServer_);
    mainPipe->setTimeLimit(limits.roundTrip);
    mainInput_ = mainPipe->getInputStream();
    mainOutput_ = mainPipe->getOutputStream();
    asyncInput_ = connect(*asyncServer_)->getInputStream();

    replyThread_ = std::make_unique<ReplyThread>(*this);
    replyThread_->start();
    watchdog_ = std::make_unique<Watchdog>(*this);
    watchdog_->start();

    for (auto& server : workerServers) {
        SmartPtr<base::core::NamedPipe> pipe = connect(*server);
        workers_.push_back(
            SmartPtr<AudioThreadProxy>::fromNew(new AudioThreadProxy(server, pipe, limits.roundTrip)));
    }
    started_ = true;
}

bool RemotePluginHostProxy::prepareForDeletion()
{
    // The owner let go of the proxy: the shut-down below tells it nothing, also when it runs later
    // on a thread of its own and the owner is gone meanwhile.
    letGoOfManager();
    if (replyThread_ && replyThread_->isCurrent()) {
        // The last reference went on the reply thread (a reply or context it held), which cannot
        // join itself: a thread of its own shuts down and deletes, once the reply thread has left.
        std::thread([this] {
            if (started_)
                shutdown();
            delete this;
        }).detach();
        return false;
    }
    if (started_)
        shutdown();
    return true;
}

SmartPtr<PluginHostReply> RemotePluginHostProxy::sendRequest(const SmartPtr<PluginHostRequest>& request,
                                                             ReplyHandler replyHandler)
{
    if (isDead())
        throw IOException(String("Communication lost with plugin host process"));
    if (!mainOutput_)
        throw IOException(String("Attempting to send requst to plug-in host process with no output stream"));
    const bool expectsReply = request->expectsReply();
    const bool asynchronous = request->isAsynchronous();
    if (expectsReply && asynchronous) {
        // Pending before a byte is written: the answer can come at once.
        std::lock_guard lock(pendingMutex_);
        request->setAsyncId(nextAsyncId_);
        request->setReplyHandler(std::move(replyHandler));
        pending_[nextAsyncId_] = request;
        sentAt_[nextAsyncId_] = std::chrono::steady_clock::now();
        ++nextAsyncId_;
    }
    try {
        request->write(*mainOutput_);
        mainOutput_->flush();
        if (!expectsReply || asynchronous)
            return nullptr;
        if (mainInput_->readBool())
            return request->readReply(*mainInput_);
        const String error = mainInput_->readString();
        throw PluginException(error);
    } catch (const IOException& e) {
        // A pipe breaks when the host ends: say how it ended, not that the pipe broke.
        onHostDied(describeHostEnd(*child_, e.getMessage()), true);
        throw;
    }
}

bool RemotePluginHostProxy::readAsyncMessage()
{
    if (isDead())
        return false;
    // Once the answer to a creation has been read, or has failed to be, the host is done with its
    // section's name and this side has mapped the section if it ever will: the name goes, however
    // the reading went (an answer refused here, a death seen meanwhile on another thread).
    class AnsweredRequest final
    {
    public:
        explicit AnsweredRequest(const RemotePluginHostProxy& proxy) noexcept : proxy_(proxy) {}
        AnsweredRequest(const AnsweredRequest&) = delete;
        AnsweredRequest& operator=(const AnsweredRequest&) = delete;
        ~AnsweredRequest()
        {
            if (request)
                proxy_.removeUnclaimedSection(*request);
        }
        SmartPtr<PluginHostRequest> request;

    private:
        const RemotePluginHostProxy& proxy_;
    } answered(*this);
    try {
        const std::int32_t id = wire::readInt32(*asyncInput_);
        if (id == 0) {
            SmartPtr<PluginHostNotification> notification =
                PluginHostNotification::read(nullptr, *asyncInput_);
            PluginHostNotificationListener* listener = nullptr;
            if (!isDead()) {
                std::lock_guard lock(listenerMutex_);
                const auto found = listeners_.find(notification->instanceId());
                if (found != listeners_.end())
                    listener = found->second;
            }
            if (listener && !isDead())
                notification->dispatchTo(*listener);
            return !isDead();
        }
        SmartPtr<PluginHostRequest> request;
        {
            std::lock_guard lock(pendingMutex_);
            const auto found = pending_.find(id);
            if (found == pending_.end()) {
                StringBuilder message("Invalid async request id ");
                message.appendInt(id);
                throw IOException(message.toString());
            }
            request = std::move(found->second);
            pending_.erase(found);
        }
        answered.request = request;
        const ReplyHandler handler = request->replyHandler();
        if (asyncInput_->readBool()) {
            SmartPtr<PluginHostReply> reply = request->readReply(*asyncInput_);
            if (reply && reply->getReplyType() == PluginHostReply::createPluginInstance && !isDead()) {
                auto& created = static_cast<CreatePluginInstanceReply&>(*reply);
                auto& creation = static_cast<CreatePluginInstanceRequest&>(*request);
                if (creation.listener()) {
                    std::lock_guard lock(listenerMutex_);
                    listeners_[created.instanceId()] = creation.listener();
                }
                const std::int32_t parameterCount =
                    created.state() ? static_cast<std::int32_t>(created.state()->parameters.size()) : 0;
                created.setAudioContext(SmartPtr<PluginAudioContext>::fromNew(
                    new RemotePluginAudioContextProxy(SmartPtr<RemotePluginHostProxy>(this),
                                                      created.instanceId(), blockSize_, created.inputCount(),
                                                      created.outputCount(), parameterCount)));
            }
            if (handler && !isDead())
                handler->onReply(reply);
        } else {
            const String error = asyncInput_->readString();
            if (handler && !isDead())
                handler->onError(error);
        }
        return !isDead();
    } catch (const IOException& e) {
        // After the shut-down request the host closes "async-replies" as it exits.
        // A closed pipe means the host ended: say how, not that the stream did.
        if (!shuttingDown_.load())
            onHostDied(hung_.load() ? String("Plugin host did not answer within the round-trip limit")
                       : dynamic_cast<const base::core::EOSException*>(&e)
                           ? describeHostEnd(*child_, e.getMessage())
                           : e.getMessage(),
                       false);
        return false;
    }
}

void RemotePluginHostProxy::onHostDied(const String& reason, bool direct)
{
    std::int32_t alive = 0;
    if (!dead_.compare_exchange_strong(alive, 1))
        return;
    const PendingRequests failed = failAllPending(reason);
    // The host may be hung rather than gone: killing it breaks every pipe, so that no thread of
    // this side stays blocked on one.
    child_->kill();
    removeUnclaimedSections(failed);
    // The main output belongs to the requesting thread; only that thread closes it.
    if (direct) {
        try {
            mainOutput_->close();
        } catch (const IOException&) {
        }
    }
    try {
        asyncInput_->close();
    } catch (const IOException&) {
    }
    const ManagerEntry entry(*this);
    if (entry.manager())
        entry.manager()->onProxyDied(*this, reason, direct);
}

void RemotePluginHostProxy::onHostHung() noexcept
{
    hung_.store(true);
    if (!isDead())
        child_->signalKill();
}

void RemotePluginHostProxy::onWorkerLost() noexcept
{
    if (!isDead())
        child_->signalKill();
}

std::chrono::nanoseconds RemotePluginHostProxy::resultWait(std::int32_t frameCount,
                                                           bool realtime) const noexcept
{
    if (!realtime)
        return limits_.roundTrip;
    if (limits_.sliceBudget > std::chrono::nanoseconds::zero())
        return limits_.sliceBudget;
    return std::chrono::nanoseconds(std::int64_t(frameCount) * 1000000000 / std::max(sampleRate_, 1));
}

RemotePluginHostProxy::PendingRequests RemotePluginHostProxy::failAllPending(const String& reason)
{
    StringBuilder text("Plugin host died: ");
    text << reason;
    const String message = text.toString();
    PendingRequests failed;
    {
        std::lock_guard lock(pendingMutex_);
        failed.swap(pending_);
    }
    for (auto& [id, request] : failed)
        if (request->replyHandler())
            request->replyHandler()->onError(message);
    return failed;
}

void RemotePluginHostProxy::removeUnclaimedSections(const PendingRequests& requests) const
{
    for (const auto& [id, request] : requests)
        removeUnclaimedSection(*request);
}

void RemotePluginHostProxy::removeUnclaimedSection(const PluginHostRequest& request) const
{
    if (const auto* creation = dynamic_cast<const CreatePluginInstanceRequest*>(&request))
        base::core::SharedMemory::removeNameOf(pluginSharedMemoryName(
            base::core::currentProcessId(), connectionNumber_, creation->instanceId()));
}

std::optional<std::chrono::steady_clock::time_point>
RemotePluginHostProxy::dueBy(const PendingRequests& requests) const
{
    std::optional<std::chrono::steady_clock::time_point> due;
    std::lock_guard lock(pendingMutex_);
    for (const auto& [id, request] : requests)
        if (const auto sent = sentAt_.find(id); sent != sentAt_.end())
            due = std::min(due.value_or(sent->second + limits_.roundTrip), sent->second + limits_.roundTrip);
    return due;
}

void RemotePluginHostProxy::cancelRequestsFor(std::int32_t instanceId)
{
    // Cancelling lets a handler go, which may release a device that comes back here: the handlers
    // are told and released outside the lock.
    std::vector<ReplyHandler> cancelled;
    {
        std::lock_guard lock(pendingMutex_);
        for (auto& [id, request] : pending_) {
            if (request->isForInstance(instanceId) && request->replyHandler()) {
                cancelled.push_back(request->replyHandler());
                request->setReplyHandler(nullptr);
            }
        }
    }
    for (const ReplyHandler& handler : cancelled)
        handler->cancel();
    if (instanceId >= 0) {
        std::lock_guard lock(listenerMutex_);
        listeners_.erase(instanceId);
    }
}

void RemotePluginHostProxy::shutdown()
{
    // The owner is letting go: a failure to ask the host to end is no death it hears of.
    letGoOfManager();
    shuttingDown_.store(true);
    PluginHostProxy::shutdown();
    std::int32_t alive = 0;
    if (!dead_.compare_exchange_strong(alive, 1))
        return;
    if (watchdog_)
        watchdog_->stop();
    // Released when the host has ended, outside every lock: the last hold on a request's handler
    // may be the last on a device, whose deletion cancels its requests here.
    PendingRequests forgotten;
    {
        std::lock_guard lock(pendingMutex_);
        forgotten.swap(pending_);
    }
    {
        std::lock_guard lock(listenerMutex_);
        listeners_.clear();
    }
    try {
        mainOutput_->close();
    } catch (const IOException&) {
    }
    stopReplyThread();
    // The host closes its pipes and exits on its own; one that does not is ended here. A host
    // still owing an answer is stuck in a plug-in and reads the shut-down only after it: it gets
    // no longer than the answer's round-trip limit.
    auto exitBy = std::chrono::steady_clock::now() + limits_.connect;
    if (const auto due = dueBy(forgotten))
        exitBy = std::min(exitBy, *due);
    const auto left = std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(exitBy - std::chrono::steady_clock::now()),
        std::chrono::milliseconds(0));
    if (!child_->waitForExit(left))
        child_->kill();
    removeUnclaimedSections(forgotten);
}

void RemotePluginHostProxy::stopReplyThread()
{
    if (!replyThread_ || replyThread_->isCurrent())
        return;
    if (asyncInput_) {
        try {
            asyncInput_->close();
        } catch (const IOException&) {
        }
    }
    replyThread_->join();
}

void RemotePluginHostProxy::letGoOfManager() noexcept
{
    manager_.store(nullptr);
    const std::int32_t own = ManagerEntry::depthOf(*this);
    while (managerCalls_.load() > own)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

AudioThreadProxy* RemotePluginHostProxy::currentWorker() noexcept
{
    std::int32_t index = 0;
    {
        const ManagerEntry entry(*this);
        // Without its manager no thread can tell its pipe: two on one pipe would mix their commands.
        if (!entry.manager())
            return nullptr;
        index = std::max(entry.manager()->currentWorkerIndex(), 0);
    }
    return index < static_cast<std::int32_t>(workers_.size())
               ? workers_[static_cast<std::size_t>(index)].get()
               : nullptr;
}

std::size_t RemotePluginHostProxy::pendingCount() const
{
    std::lock_guard lock(pendingMutex_);
    return pending_.size();
}

bool RemotePluginHostProxy::hasListener(std::int32_t instanceId) const
{
    std::lock_guard lock(listenerMutex_);
    return listeners_.count(instanceId) != 0;
}

} // namespace pluginhost
