/*
 * Turns the replies, errors and cancellations a proxy delivers into a list of short strings that a
 * test thread can wait on and compare. The callbacks may run on any thread: a mutex guards the
 * list and the last reply, and a condition variable wakes the waiting test. Notifications are only
 * counted, each kind in its own atomic.
 */
#pragma once

#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostRequests.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace pluginhost::testing {

// Test support: records what reaches a caller of a proxy: "reply:<type>", "reply:none", "error:<text>",
// "cancel", in order; the thread that delivered each and the last reply.
class RecordingReplies final : public PluginHostAsyncReplyHandler
{
public:
    void cancel() override { add("cancel", nullptr); }
    void onReply(const base::core::SmartPtr<PluginHostReply>& reply) override
    {
        add(reply ? "reply:" + std::to_string(int(reply->getReplyType())) : "reply:none", reply);
    }
    void onError(const base::core::String& message) override { add("error:" + message.toUtf8(), nullptr); }

    // Gives up after 20 seconds and returns what is there, so the caller has to check the size;
    // the list can also hold more than count events.
    std::vector<std::string> waitFor(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<std::string> events()
    {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Null until a non-null reply arrives; a later error, cancel or null reply leaves the previous
    // one in place.
    base::core::SmartPtr<PluginHostReply> lastReply()
    {
        std::lock_guard lock(mutex_);
        return last_;
    }
    // Whether the context was already set on a creation reply when onReply ran.
    std::atomic<bool> contextBeforeReply{false};

private:
    void add(std::string event, const base::core::SmartPtr<PluginHostReply>& reply)
    {
        // Set before the event is listed, so a test that waitFor wakes for this reply already sees
        // its flag. The next creation reply overwrites it.
        if (reply && reply->getReplyType() == PluginHostReply::createPluginInstance)
            contextBeforeReply = bool(static_cast<CreatePluginInstanceReply&>(*reply).audioContext());
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
            if (reply)
                last_ = reply;
        }
        arrived_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> events_;
    base::core::SmartPtr<PluginHostReply> last_;
};

class CountingListener final : public PluginHostNotificationListener
{
public:
    void updateAllParameters(UpdateAllParametersNotification&) override { ++all; }
    void updateParameter(UpdateParameterNotification&) override { ++parameter; }
    void updateParameterDisplay(UpdateParameterDisplayNotification&) override { ++display; }
    void beginOrEndEditParameter(BeginOrEndEditParameterNotification&) override { ++edit; }
    void pluginWindowClosed(PluginWindowClosedNotification&) override { ++closed; }
    std::atomic<int> all{0}, parameter{0}, display{0}, edit{0}, closed{0};
};

} // namespace pluginhost::testing
