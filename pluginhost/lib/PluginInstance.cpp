/*
 * Gives plug-in instances their shared part: channel pointers into the audio context, and
 * notifications to the host's peer. A parameter change sets a pending bit in the context's flag
 * bytes if the display is being watched; idle later clears the bit on the host thread and sends
 * the new text. Value, gesture and whole-set changes go out at once through the host's
 * performAction, provided a handler is set and notifications are not suppressed. An audio context
 * must be bound before display changes can be tracked.
 */
#include "pluginhost/lib/PluginInstance.h"

#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginHostNotifications.h"

#include "base/core/UTF8OrAnsiEncoding.h"

#include <cstring>

namespace pluginhost {

using base::core::SmartPtr;
using base::core::String;

// The host is held as a plain pointer without a reference, so it must outlive the instance's use
// of it.
PluginInstance::PluginInstance(PluginHost& host, std::int32_t instanceId) noexcept
    : host_(&host), instanceId_(instanceId)
{
}

PluginInstance::~PluginInstance() = default;

// A null context is allowed and leaves no arrays, zero counts and no time information.
void PluginInstance::setAudioContext(const SmartPtr<PluginAudioContext>& context)
{
    // The old arrays point into the old context's buffers, so they go before its reference is
    // replaced.
    inputChannels_.reset();
    outputChannels_.reset();
    audioContext_ = context;
    inputChannelCount_ = context ? context->inputCount() : 0;
    outputChannelCount_ = context ? context->outputCount() : 0;
    const std::int32_t stride = context ? context->channelStride() : 0;
    // Channels lie one stride apart in a single block: with a stride of 256, channel 2 starts 512
    // floats in. With no channels the array stays null, so callers must go by the count.
    if (inputChannelCount_ > 0) {
        inputChannels_ = std::make_unique<float*[]>(std::size_t(inputChannelCount_));
        for (std::int32_t i = 0; i < inputChannelCount_; ++i)
            inputChannels_[std::size_t(i)] = context->inputs() + std::ptrdiff_t(i) * stride;
    }
    if (outputChannelCount_ > 0) {
        outputChannels_ = std::make_unique<float*[]>(std::size_t(outputChannelCount_));
        for (std::int32_t i = 0; i < outputChannelCount_; ++i)
            outputChannels_[std::size_t(i)] = context->outputs() + std::ptrdiff_t(i) * stride;
    }
    timeInformation_ = context ? context->timeInformation() : nullptr;
}

// The pointers into the context are cleared before the reference that keeps it alive is dropped.
// Calling this twice does no harm.
void PluginInstance::releaseAudioContext() noexcept
{
    inputChannels_.reset();
    outputChannels_.reset();
    inputChannelCount_ = 0;
    outputChannelCount_ = 0;
    timeInformation_ = nullptr;
    audioContext_ = nullptr;
}

// Takes no lock and allocates nothing, because setParameter calls it from inside process. Without
// a context, or with an index outside it, the call does nothing.
void PluginInstance::markDisplayChanged(std::int32_t index) noexcept
{
    PluginAudioContext* context = audioContext_.get();
    if (!context || index < 0 || index >= context->parameterCount())
        return;
    // The flag bytes are shared with the engine side, which writes bit 0; one atomic update keeps
    // its write and ours apart.
    std::atomic_ref<std::uint8_t> flags(context->parameterFlags()[index]);
    // Parameters nobody watches are left unmarked, which spares idle the work of fetching their
    // text.
    if (flags.load(std::memory_order_relaxed) & PluginAudioContext::displayWanted)
        flags.fetch_or(PluginAudioContext::displayPending, std::memory_order_relaxed);
}

// The value is unused here. An implementation must store it before calling this, or idle could see
// the bit and send the old text.
void PluginInstance::setParameter(std::int32_t index, float)
{
    markDisplayChanged(index);
}

void PluginInstance::idle()
{
    PluginAudioContext* context = audioContext_.get();
    if (!context)
        return;
    for (std::int32_t i = 0, n = getParameterCount(); i < n; ++i) {
        // The plug-in's count may exceed the context's: with 10 parameters against 8 flag bytes
        // the loop stops at index 8.
        if (i >= context->parameterCount())
            break;
        std::atomic_ref<std::uint8_t> flags(context->parameterFlags()[i]);
        if (!(flags.load(std::memory_order_relaxed) & PluginAudioContext::displayPending))
            continue;
        // Cleared before the text is fetched: a change arriving in between sets the bit again and
        // is sent by the next idle. Clearing afterwards would lose it.
        flags.fetch_and(std::uint8_t(~PluginAudioContext::displayPending), std::memory_order_relaxed);
        host_->performAction(SmartPtr<PluginHostAction>::fromNew(new UpdateParameterDisplayNotification(
            handler(), instanceId_, this, i, parameterNameString(i), parameterDisplayString(i))));
    }
}

namespace {

// The buffer starts zeroed, so a plug-in that writes nothing yields an empty string.
template <class Getter> String nameThrough(Getter&& get)
{
    char buffer[PluginInstance::nameBufferSize] = {};
    get(buffer, PluginInstance::nameBufferSize);
    // The bounded search stops at 256 bytes if the plug-in filled the buffer without a terminator.
    const std::size_t length = strnlen(buffer, sizeof buffer);
    return String::fromBytes(buffer, std::int32_t(length), base::core::UTF8OrAnsiEncoding::instance());
}

} // namespace

String PluginInstance::programNameString(std::int32_t index)
{
    return nameThrough([&](char* buffer, std::int32_t size) { getProgramName(index, buffer, size); });
}

String PluginInstance::parameterNameString(std::int32_t index)
{
    return nameThrough([&](char* buffer, std::int32_t size) { getParameterName(index, buffer, size); });
}

String PluginInstance::parameterDisplayString(std::int32_t index)
{
    return nameThrough([&](char* buffer, std::int32_t size) { getParameterDisplay(index, buffer, size); });
}

String PluginInstance::parameterLabelString(std::int32_t index)
{
    return nameThrough([&](char* buffer, std::int32_t size) { getParameterLabel(index, buffer, size); });
}

void PluginInstance::sendUpdateParameter(std::int32_t index, float value)
{
    // Read once, so the pointer tested is the one passed on even if another thread changes the
    // handler meanwhile.
    PluginHostProxyHandler* to = handler();
    if (notificationsSuppressed() || !to)
        return;
    host_->performAction(SmartPtr<PluginHostAction>::fromNew(
        new UpdateParameterNotification(to, instanceId_, this, index, value)));
    // Marked after the value is handed over, and not at all if the call returned early.
    markDisplayChanged(index);
}

// No display mark here, since beginning or ending a gesture changes no value.
void PluginInstance::sendBeginOrEndEdit(std::int32_t index, bool begin)
{
    PluginHostProxyHandler* to = handler();
    if (notificationsSuppressed() || !to)
        return;
    host_->performAction(SmartPtr<PluginHostAction>::fromNew(
        new BeginOrEndEditParameterNotification(to, instanceId_, index, begin)));
}

void PluginInstance::sendUpdateAllParameters()
{
    if (notificationsSuppressed())
        return;
    // Set even without a handler, so a change raised before the instance is fully created can
    // still be found through allParametersRaised.
    setAllParametersRaised(true);
    if (PluginHostProxyHandler* to = handler())
        host_->performAction(
            SmartPtr<PluginHostAction>::fromNew(new UpdateAllParametersNotification(to, instanceId_, this)));
}

} // namespace pluginhost
