#pragma once

#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginHostProxy.h"

#include "base/core/BufferedInputStream.h"
#include "base/core/BufferedOutputStream.h"
#include "base/core/ChildProcess.h"
#include "base/core/NamedPipeInputStream.h"
#include "base/core/NamedPipeOutputStream.h"
#include "base/core/NamedServerPipe.h"
#include "base/core/SharedMemory.h"
#include "base/core/Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace pluginhost {

class RemotePluginHostProxy;

// The owner of a remote proxy: told when its host died, and asked which worker pipe the calling
// processing thread uses.
class RemotePluginHostProxyManager
{
public:
    // Once per proxy. direct: called on the thread whose request failed (else on the proxy's reply
    // thread or a processing thread).
    virtual void onProxyDied(RemotePluginHostProxy& proxy, const base::core::String& reason, bool direct) = 0;
    // The worker pipe of the calling processing thread: 0 .. worker count - 1; a negative index
    // (a thread off the worker pool) takes pipe 0, and one past the pipes has none (its slices
    // answer noWorkerPipe).
    virtual std::int32_t currentWorkerIndex() = 0;

protected:
    ~RemotePluginHostProxyManager() = default;
};

// How long the engine side waits for its host.
struct RemotePluginHostLimits
{
    // From the launch until every pipe is connected.
    std::chrono::milliseconds connect{10000};
    // One answer: the ping's, and a process command's result. Past it the host is taken as hung,
    // killed, and the proxy is dead.
    std::chrono::milliseconds roundTrip{10000};
    // How long a real-time process command waits for its result before the slice goes on without
    // it; zero: the slice's own length (its frames at the host's rate). An offline one waits up to
    // the round-trip limit.
    std::chrono::nanoseconds sliceBudget{0};
};

// One worker pipe of the engine side: start, stop and process commands, used by one processing
// thread at a time. Raises nothing, allocates nothing and never waits past the wait it is given:
// a result that has not come by then is owed, and the commands of later calls wait until it has
// come (the host's worker serves this pipe's commands in order and answers only process ones).
class AudioThreadProxy : public base::core::Object
{
public:
    AudioThreadProxy(base::core::SmartPtr<base::core::NamedServerPipe> server,
                     base::core::SmartPtr<base::core::NamedPipe> pipe,
                     std::chrono::nanoseconds roundTrip) noexcept;

    // Queued without waiting for the host to read them; a command that cannot be handed over
    // (the host gone, or not reading) leaves the pipe gone.
    void startProcessing(std::int32_t instanceId) noexcept;
    void stopProcessing(std::int32_t instanceId) noexcept;
    // The plug-in's result; PluginAudioContext::hostLate when it has not come within `wait`, or
    // an earlier result is still owed (this command is then not sent: the host is busy with the
    // earlier one); PluginAudioContext::hostGone when the host closed the pipe or has owed a
    // result for the round-trip limit (it hung), then and from then on.
    std::int32_t process(std::int32_t instanceId, std::int32_t frameCount, bool inputActive, bool realtime,
                         std::chrono::nanoseconds wait) noexcept;
    // Collects an owed result, as process does before it sends: 0 when none is owed (any more),
    // else hostLate or hostGone as process answers them.
    std::int32_t settle(bool realtime) noexcept;
    // The host closed this pipe or stopped answering on it: later commands are not sent.
    bool isGone() const noexcept { return gone_; }
    // Gone because a result did not come within the round-trip limit.
    bool timedOut() const noexcept { return timedOut_; }
    bool owesResult() const noexcept { return owed_; }

private:
    enum class Collected { result, late, gone };
    void send(const std::uint8_t* bytes, std::size_t count) noexcept;
    // Reads the owed result, waiting until `deadline` at most.
    Collected collect(std::chrono::steady_clock::time_point deadline) noexcept;

    base::core::SmartPtr<base::core::NamedServerPipe> server_;
    base::core::SmartPtr<base::core::NamedPipe> pipe_;
    base::core::NamedPipeInputStream* input_ = nullptr;
    base::core::NamedPipeOutputStream* output_ = nullptr;
    std::chrono::nanoseconds roundTrip_;
    // Only the thread of this worker's index touches what follows.
    bool gone_ = false;
    bool timedOut_ = false;
    bool owed_ = false;
    std::chrono::steady_clock::time_point sentAt_{};
    std::uint8_t answer_[4] = {};
    std::size_t answerBytes_ = 0;
};

// The engine side's audio context of an instance in a host process: the block is the section that
// the host created (mapped here with exactly the block's size), and start, process and stop are
// commands on the calling thread's worker pipe. Nothing raises on the slice thread: a host that is
// late gives hostLate for the slice (counted on the proxy), one that died, hung past the
// round-trip limit or cannot take a command is killed and gives hostGone (start and stop then do
// nothing), and its death reaches the owner from the reply thread. A thread without a pipe (a
// worker index past the host's pipes) gets noWorkerPipe (counted on the proxy); a start or stop
// made there goes to the host with the next command on a thread that has one.
class RemotePluginAudioContextProxy final : public PluginAudioContext
{
public:
    // Maps the section; the base library's IOException when it cannot.
    RemotePluginAudioContextProxy(base::core::SmartPtr<RemotePluginHostProxy> proxy, std::int32_t instanceId,
                                  std::int32_t frameCapacity, std::int32_t inputCount,
                                  std::int32_t outputCount, std::int32_t parameterCount);

    std::uint8_t* allocate(std::uint64_t size) override;
    void startProcessing() override;
    // hostLate while the calling thread's worker owes a result (counted as a late slice).
    std::int32_t claimBlock(bool realtime) override;
    std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) override;
    void stopProcessing() override;

    std::int32_t instanceId() const noexcept { return instanceId_; }

private:
    // Counts a late slice, or tells the proxy of a hung host or a lost worker; answers `result`.
    std::int32_t reported(const AudioThreadProxy& worker, std::int32_t result);
    // The calling thread's worker with the host told of the last start or stop asked for; null
    // without a pipe or with the pipe gone (`result` then says which).
    AudioThreadProxy* readyWorker(std::int32_t& result) noexcept;
    // A slice's answer without a worker: counts one without a pipe; answers `result`.
    std::int32_t unserved(std::int32_t result) noexcept;
    // Sends the start or stop the host has not been told of yet.
    void tellActivity(AudioThreadProxy& worker) noexcept;

    base::core::SmartPtr<RemotePluginHostProxy> proxy_;
    std::int32_t instanceId_;
    // What the device asked for last, and what the host has been told: the slices of one instance
    // run on one thread at a time.
    bool started_ = false;
    bool hostStarted_ = false;
    base::core::SmartPtr<base::core::SharedMemory> section_;
};

// The engine's handle on one plug-in host process: launches the program in host mode, owns the
// server ends of its pipes ("main", "async-replies", one "worker" pipe per processing thread),
// writes requests on "main", and reads asynchronous answers and notifications on its reply thread
// ("Plugin async reply"), which also runs the reply handlers and listeners.
//
// Threads: requests come from one thread at a time (the plug-in devices'); each processing thread
// uses the worker pipe of its manager's currentWorkerIndex. No wait is unbounded: the start fails
// when the host exits or misses the connect limit, and an answer past the round-trip limit kills
// the host. Death (a failed pipe, garbage on a pipe, an unknown async id or notification type) is
// handled once: the host is killed and reaped, every pending request fails with "Plugin host
// died: " and the reason, the audio sections of instances whose creation was never answered are
// removed, and the manager is told. A request whose answer has not come within the round-trip
// limit (a plug-in stuck in a call) counts as a hung host: a watchdog thread ("Plugin host
// watchdog") kills it. Requests and handlers are released outside the proxy's locks: releasing
// one may release a device that cancels its requests here.
class RemotePluginHostProxy final : public PluginHostProxy
{
public:
    // Launches the host program with "host", the rate, the block size, the connection number and
    // the worker count, and waits until it has connected every pipe. The failures of the launch
    // and of the waits pass through (the proxy is then released, which ends the host).
    static base::core::SmartPtr<RemotePluginHostProxy> create(RemotePluginHostProxyManager* manager,
                                                              const base::core::String& hostProgramPath,
                                                              std::int32_t sampleRate, std::int32_t blockSize,
                                                              std::int32_t workerCount,
                                                              RemotePluginHostLimits limits = {});
    ~RemotePluginHostProxy() override;

    // Lets go of the manager (see shutdown), then shuts a started host down.
    bool prepareForDeletion() override;
    void cancelRequestsFor(std::int32_t instanceId) override;
    // Lets go of the manager: from here on nothing calls it, and a call already inside it (a death
    // told on the reply thread, a processing thread asking for its worker) has come back when this
    // returns, so the owner may go. Then asks the host to end (a failure to ask is ignored),
    // forgets every pending request and listener without calling them, waits up to the connect
    // limit for the host to exit (no longer than the round-trip limit of the oldest unanswered
    // request) and kills it past that. Later calls do nothing.
    void shutdown() override;
    // IOException "Communication lost with plugin host process" once dead; a pipe failure marks
    // the host dead and passes on; PluginException with the host's text for an error answer.
    base::core::SmartPtr<PluginHostReply> sendRequest(const base::core::SmartPtr<PluginHostRequest>& request,
                                                      ReplyHandler replyHandler) override;

    // One message of "async-replies"; false when reading ends. Reply thread.
    bool readAsyncMessage();
    void onHostDied(const base::core::String& reason, bool direct);
    // A worker found the host hung (no answer within the round-trip limit), or could not hand it
    // a command: kills it without blocking or allocating (a slice thread may call it); the reply
    // thread then sees the pipes break and reports the death as onHostDied does, once. Any thread.
    void onHostHung() noexcept;
    void onWorkerLost() noexcept;
    // Process commands that went on without the host's result (it was late): counted for the
    // owner's report. Any thread.
    std::uint64_t lateSlices() const noexcept { return lateSlices_.load(std::memory_order_relaxed); }
    void countLateSlice() noexcept { lateSlices_.fetch_add(1, std::memory_order_relaxed); }
    // Slices that ran on a thread without a worker pipe (noWorkerPipe). Any thread.
    std::uint64_t slicesWithoutPipe() const noexcept
    {
        return slicesWithoutPipe_.load(std::memory_order_relaxed);
    }
    void countSliceWithoutPipe() noexcept { slicesWithoutPipe_.fetch_add(1, std::memory_order_relaxed); }
    // How long a process command may wait for its result.
    std::chrono::nanoseconds resultWait(std::int32_t frameCount, bool realtime) const noexcept;

    // The worker pipe of the calling thread; null for an index past the worker count, and once
    // the proxy has let go of its manager.
    AudioThreadProxy* currentWorker() noexcept;

    // For tests: runs on the calling thread inside each call's window into the manager, just
    // before the call, so that a test can hold a call there.
    class ManagerCallHook
    {
    public:
        virtual void beforeManagerCall() noexcept = 0;

    protected:
        ~ManagerCallHook() = default;
    };
    void setManagerCallHook(ManagerCallHook* hook) noexcept { managerCallHook_.store(hook); }

    bool isDead() const noexcept { return dead_.load() != 0; }
    std::int32_t connectionNumber() const noexcept { return connectionNumber_; }
    std::int32_t workerCount() const noexcept { return workerCount_; }
    std::int32_t blockSize() const noexcept { return blockSize_; }
    // The host's process id while it runs (0 after), and its exit code once it has ended.
    std::int32_t hostProcessId() const { return child_->processId(); }
    std::optional<std::int32_t> hostExitStatus() const { return child_->exitStatus(); }
    std::size_t pendingCount() const;
    bool hasListener(std::int32_t instanceId) const;

private:
    class ReplyThread;
    class Watchdog;
    class ManagerEntry;
    using PendingRequests = std::unordered_map<std::int32_t, base::core::SmartPtr<PluginHostRequest>>;

    RemotePluginHostProxy() noexcept;
    void start(RemotePluginHostProxyManager* manager, const base::core::String& hostProgramPath,
               std::int32_t sampleRate, std::int32_t blockSize, std::int32_t workerCount,
               RemotePluginHostLimits limits);
    // Takes every pending request and fails each with the reason; the caller releases them.
    PendingRequests failAllPending(const base::core::String& reason);
    // Removes the names of the audio sections that the host made for the instances of `requests`
    // whose creation was never answered (the answer is what maps them here); the host has ended.
    void removeUnclaimedSections(const PendingRequests& requests) const;
    // The same for one request; nothing when it creates no instance.
    void removeUnclaimedSection(const PluginHostRequest& request) const;
    // When the oldest request of `requests` is due (its send time and the round-trip limit); none
    // when no send time is known.
    std::optional<std::chrono::steady_clock::time_point> dueBy(const PendingRequests& requests) const;
    // Ends the reply thread: its read fails once the async input is closed.
    void stopReplyThread();
    // Clears the manager, then waits until no call is inside it (but the calling thread's own).
    // Never on a processing thread.
    void letGoOfManager() noexcept;

    // Null once the owner has let go (shutdown, or the last reference gone).
    std::atomic<RemotePluginHostProxyManager*> manager_{nullptr};
    // Calls into the manager under way: each counts itself before it reads manager_ and until it
    // has returned. Processing threads only add and subtract; letGoOfManager waits.
    std::atomic<std::int32_t> managerCalls_{0};
    std::atomic<ManagerCallHook*> managerCallHook_{nullptr};
    std::int32_t sampleRate_ = 0;
    std::int32_t blockSize_ = 0;
    std::int32_t workerCount_ = 0;
    RemotePluginHostLimits limits_;
    base::core::SmartPtr<base::core::ChildProcess> child_;
    std::atomic<std::int32_t> dead_{0};
    // Set before the shut-down request goes: the host then closes its pipes, which is no death.
    std::atomic<bool> shuttingDown_{false};
    // Set by onHostHung: the death the reply thread reports is the hang.
    std::atomic<bool> hung_{false};
    std::atomic<std::uint64_t> lateSlices_{0};
    std::atomic<std::uint64_t> slicesWithoutPipe_{0};
    bool started_ = false;
    base::core::SmartPtr<base::core::NamedServerPipe> mainServer_;
    base::core::SmartPtr<base::core::NamedServerPipe> asyncServer_;
    std::vector<base::core::SmartPtr<AudioThreadProxy>> workers_;
    std::int32_t connectionNumber_ = 0;
    base::core::SmartPtr<base::core::BufferedInputStream> mainInput_;
    base::core::SmartPtr<base::core::BufferedInputStream> asyncInput_;
    base::core::SmartPtr<base::core::BufferedOutputStream> mainOutput_;
    std::int32_t nextAsyncId_ = 1;
    std::unique_ptr<ReplyThread> replyThread_;
    std::unique_ptr<Watchdog> watchdog_;
    PendingRequests pending_;
    // When each pending request was sent; entries outlive their answer until the watchdog's next
    // look (pendingMutex_).
    std::unordered_map<std::int32_t, std::chrono::steady_clock::time_point> sentAt_;
    std::unordered_map<std::int32_t, PluginHostNotificationListener*> listeners_;
    mutable std::mutex pendingMutex_;
    mutable std::mutex listenerMutex_;
};

} // namespace pluginhost
