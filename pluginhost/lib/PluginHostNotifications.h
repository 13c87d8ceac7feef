#pragma once

#include "pluginhost/lib/PluginHostAction.h"
#include "pluginhost/lib/PluginInstanceState.h"

#include "base/core/InputStream.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <cstdint>

namespace pluginhost {

class PluginHostNotificationListener;
class PluginHostProxyHandler;
class PluginInstance;

// What an instance reports on its own, on its way from the host to the engine side. Built on any
// thread with plain values; run on the host thread, where it leaves through its handler. Read back
// on the engine side (the source instance stays none there) and dispatched to a listener.
class PluginHostNotification : public PluginHostAction
{
public:
    enum Type : std::uint8_t {
        updateParameter = 0,
        updateParameterDisplay = 1,
        updateAllParameters = 2,
        beginOrEndEditParameter = 3,
        pluginWindowClosed = 4,
    };

    PluginHostNotification(PluginHostProxyHandler* handler, std::int32_t instanceId) noexcept
        : instanceId_(instanceId), handler_(handler)
    {
    }

    // Hands the notification to its handler (see the types for what comes first). Host thread.
    void run() override;
    virtual Type getNotificationType() const noexcept = 0;
    // Type byte, instance id, then the type's fields.
    void write(base::core::OutputStream& out) const;
    virtual void dispatchTo(PluginHostNotificationListener& listener) = 0;

    // One notification, type byte first, with the given handler (may be null). IOException
    // "Unknown notification type: " and the byte for a type outside 0 to 4; the stream's
    // exceptions for a truncated or malformed body.
    static base::core::SmartPtr<PluginHostNotification> read(PluginHostProxyHandler* handler,
                                                             base::core::InputStream& in);

    std::int32_t instanceId() const noexcept { return instanceId_; }
    PluginHostProxyHandler* handler() const noexcept { return handler_; }

protected:
    virtual void writeFields(base::core::OutputStream& out) const = 0;
    // Whether run may send: the types that carry a source instance send only with it.
    virtual bool readyToSend() { return true; }

private:
    std::int32_t instanceId_;
    PluginHostProxyHandler* handler_;
};

// The engine side's receiver of one instance's notifications.
class PluginHostNotificationListener
{
public:
    virtual void updateAllParameters(class UpdateAllParametersNotification& notification) = 0;
    virtual void updateParameter(class UpdateParameterNotification& notification) = 0;
    virtual void updateParameterDisplay(class UpdateParameterDisplayNotification& notification) = 0;
    virtual void beginOrEndEditParameter(class BeginOrEndEditParameterNotification& notification) = 0;
    virtual void pluginWindowClosed(class PluginWindowClosedNotification& notification) = 0;

protected:
    ~PluginHostNotificationListener() = default;
};

// The plug-in moved a parameter itself.
class UpdateParameterNotification final : public PluginHostNotification
{
public:
    UpdateParameterNotification(PluginHostProxyHandler* handler, std::int32_t instanceId,
                                PluginInstance* source, std::int32_t parameterIndex, float value) noexcept
        : PluginHostNotification(handler, instanceId), source_(source), parameterIndex_(parameterIndex),
          value_(value)
    {
    }
    Type getNotificationType() const noexcept override { return updateParameter; }
    void dispatchTo(PluginHostNotificationListener& listener) override { listener.updateParameter(*this); }
    std::int32_t parameterIndex() const noexcept { return parameterIndex_; }
    float value() const noexcept { return value_; }

protected:
    void writeFields(base::core::OutputStream& out) const override;
    bool readyToSend() override { return source_ != nullptr; }

private:
    PluginInstance* source_;
    std::int32_t parameterIndex_;
    float value_;
};

// A watched parameter's display text changed.
class UpdateParameterDisplayNotification final : public PluginHostNotification
{
public:
    UpdateParameterDisplayNotification(PluginHostProxyHandler* handler, std::int32_t instanceId,
                                       PluginInstance* source, std::int32_t parameterIndex,
                                       base::core::String name, base::core::String display) noexcept
        : PluginHostNotification(handler, instanceId), source_(source), parameterIndex_(parameterIndex),
          name_(std::move(name)), display_(std::move(display))
    {
    }
    Type getNotificationType() const noexcept override { return updateParameterDisplay; }
    void dispatchTo(PluginHostNotificationListener& listener) override
    {
        listener.updateParameterDisplay(*this);
    }
    std::int32_t parameterIndex() const noexcept { return parameterIndex_; }
    const base::core::String& name() const noexcept { return name_; }
    const base::core::String& display() const noexcept { return display_; }

protected:
    void writeFields(base::core::OutputStream& out) const override;
    bool readyToSend() override { return source_ != nullptr; }

private:
    PluginInstance* source_;
    std::int32_t parameterIndex_;
    base::core::String name_;
    base::core::String display_;
};

// Parameters, programs or channel layout changed as a whole. The state is built when the
// notification runs on the host thread, so it is the state of that moment.
class UpdateAllParametersNotification final : public PluginHostNotification
{
public:
    // The source, when there is one, is held until the notification has run: it reads the
    // instance's state then, and only while that instance is open (a destroy that came first
    // leaves nothing to send).
    UpdateAllParametersNotification(PluginHostProxyHandler* handler, std::int32_t instanceId,
                                    PluginInstance* source,
                                    base::core::SmartPtr<PluginInstanceState> state = nullptr) noexcept;
    ~UpdateAllParametersNotification() override;
    Type getNotificationType() const noexcept override { return updateAllParameters; }
    void dispatchTo(PluginHostNotificationListener& listener) override
    {
        listener.updateAllParameters(*this);
    }
    const base::core::SmartPtr<PluginInstanceState>& state() const noexcept { return state_; }

protected:
    void writeFields(base::core::OutputStream& out) const override;
    bool readyToSend() override;

private:
    base::core::SmartPtr<PluginInstanceState> state_;
    base::core::SmartPtr<PluginInstance> source_;
};

// The plug-in's editor began (true) or ended (false) an edit gesture.
class BeginOrEndEditParameterNotification final : public PluginHostNotification
{
public:
    BeginOrEndEditParameterNotification(PluginHostProxyHandler* handler, std::int32_t instanceId,
                                        std::int32_t parameterIndex, bool begin) noexcept
        : PluginHostNotification(handler, instanceId), parameterIndex_(parameterIndex), begin_(begin)
    {
    }
    Type getNotificationType() const noexcept override { return beginOrEndEditParameter; }
    void dispatchTo(PluginHostNotificationListener& listener) override
    {
        listener.beginOrEndEditParameter(*this);
    }
    std::int32_t parameterIndex() const noexcept { return parameterIndex_; }
    bool begin() const noexcept { return begin_; }

protected:
    void writeFields(base::core::OutputStream& out) const override;

private:
    std::int32_t parameterIndex_;
    bool begin_;
};

// The user closed the instance's editor window.
class PluginWindowClosedNotification final : public PluginHostNotification
{
public:
    using PluginHostNotification::PluginHostNotification;
    Type getNotificationType() const noexcept override { return pluginWindowClosed; }
    void dispatchTo(PluginHostNotificationListener& listener) override { listener.pluginWindowClosed(*this); }

protected:
    void writeFields(base::core::OutputStream&) const override {}
};

} // namespace pluginhost
