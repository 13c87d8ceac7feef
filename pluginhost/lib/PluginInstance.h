#pragma once

#include "pluginhost/lib/PluginAudioContext.h"

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"
#include "base/core/ThreadMessageQueue.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace pluginhost {

class PluginHost;
class PluginHostProxyHandler;

// What getParameterProperties fills. The caller passes a zeroed record with empty strings.
struct ParameterProperties
{
    bool canBeAutomated = false;
    // The position in which the user interface lists the parameter.
    std::int32_t displayIndex = 0;
    bool usesIntegerRange = false;
    bool isSwitch = false;
    // The integer range when usesIntegerRange is set.
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    base::core::String category;
    base::core::String shortName;
};

// One live plug-in instance inside a PluginHost. Everything that acts on a plug-in goes through it;
// in the other direction the base turns what the plug-in reports into notifications and hands them
// to its host. Threads: the host thread calls the queries, the editor, preset and program
// operations, open, close, resume, setAudioContext and idle; an audio thread calls startProcessing,
// process and stopProcessing (through the audio context) and setParameter inside process; the
// notification operations may be called from any thread.
//
// The audio context and the instance hold each other; close breaks the pair (implementations call
// releaseAudioContext from close).
class PluginInstance : public base::core::Object
{
public:
    // Size of the key-name buffer getMidiKeyName fills.
    static constexpr std::int32_t keyNameSize = 64;
    // Size of the buffers the string accessors hand the plug-in.
    static constexpr std::int32_t nameBufferSize = 256;

    // Device types of supportsDeviceType.
    enum DeviceType : std::int32_t {
        audioToAudio = 0,
        noteToAudio = 1,
        noteToNote = 2,
        audioToNote = 3,
    };
    // getProcessingState.
    enum ProcessingState : std::int32_t {
        created = 0,
        openNotProcessing = 1,
        processing = 2,
        closed = 3,
    };
    // process results.
    enum ProcessResult : std::int32_t {
        silent = 0,
        active = 1,
        tail = 2,
    };

    // instanceId: positive, unique within the host.
    PluginInstance(PluginHost& host, std::int32_t instanceId) noexcept;
    ~PluginInstance() override;

    // The top-level window of the open editor; 0 when none.
    virtual base::core::WindowHandle getEditorWindow() = 0;
    virtual bool isLoaded() = 0;
    // Switches the plug-in on; once, right after the audio context is set at creation.
    virtual void resume() = 0;
    // DeviceType; any other type: false.
    virtual bool supportsDeviceType(std::int32_t type) = 0;
    virtual bool hasAudioInput() = 0;
    virtual bool hasNoteInput() = 0;
    virtual bool hasAudioOutput() = 0;
    virtual bool hasNoteOutput() = 0;
    virtual bool receivesSysex() = 0;
    // ProcessingState.
    virtual std::int32_t getProcessingState() = 0;
    virtual std::int32_t getAudioInputCount() = 0;
    virtual std::int32_t getAudioOutputCount() = 0;
    // Empty when the plug-in gives none.
    virtual base::core::String getInputName(std::int32_t index) = 0;
    virtual base::core::String getOutputName(std::int32_t index) = 0;
    // The channel is the first of a stereo pair.
    virtual bool isInputStereo(std::int32_t index) = 0;
    virtual bool isOutputStereo(std::int32_t index) = 0;
    virtual base::core::String getName() = 0;
    virtual base::core::String getVendor() = 0;
    virtual base::core::String getIdentifier() = 0;
    virtual base::core::String getCategory() = 0;
    // Frames.
    virtual std::int32_t getLatency() = 0;
    // Prepares the plug-in for use at the host's sample rate and block size.
    virtual void open() = 0;
    // Stops processing if needed, closes the editor, releases the plug-in.
    virtual void close() = 0;
    virtual void startProcessing() = 0;
    virtual void stopProcessing() = 0;
    virtual std::int32_t getProgramCount() = 0;
    // Writes the name as a zero-terminated byte string into a caller buffer of size bytes.
    virtual void getProgramName(std::int32_t index, char* buffer, std::int32_t size) = 0;
    virtual std::int32_t getCurrentProgram() = 0;
    virtual void setCurrentProgram(std::int32_t index) = 0;
    virtual void getParameterName(std::int32_t index, char* buffer, std::int32_t size) = 0;
    virtual void getParameterDisplay(std::int32_t index, char* buffer, std::int32_t size) = 0;
    virtual void getParameterLabel(std::int32_t index, char* buffer, std::int32_t size) = 0;
    virtual void getParameterProperties(std::int32_t index, ParameterProperties& properties) = 0;
    // The current normalised value.
    virtual float getParameter(std::int32_t index) = 0;
    // The base marks the parameter's display as changed (see markDisplayChanged); implementations
    // set the value and then call the base. Audio thread inside process: no lock, no allocation.
    virtual void setParameter(std::int32_t index, float value);
    // Processes frameCount frames in the context's buffers; ProcessResult.
    virtual std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) = 0;
    virtual std::int32_t getParameterCount() = 0;
    virtual bool hasEditor() = 0;
    // parentWindow: a window handle carried as a 64-bit value.
    virtual void openEditor(std::int64_t parentWindow, bool activate, const base::core::String& title) = 0;
    virtual void closeEditor() = 0;
    // Sends the pending parameter display updates; implementations call the base first and then
    // give the plug-in's editor its idle time. Host thread.
    virtual void idle();
    // Preset or bank files; failures are thrown as base::core::IOException with a message.
    virtual void loadPresetFile(const base::core::String& path) = 0;
    virtual void savePresetFile(const base::core::String& path) = 0;
    // The name of key (0 to 127) under programIndex, written into name (zeroed by the caller, its
    // last byte is forced to 0 afterwards); false when the plug-in names no key there.
    virtual bool getMidiKeyName(std::int32_t programIndex, std::int32_t key,
                                std::array<char, keyNameSize>& name) = 0;
    // Whether the plug-in answers that it can do MPE.
    virtual bool supportsMpe() = 0;

    // Binds the instance to its buffer set: takes a reference, builds the channel pointer arrays
    // (none for zero channels) and remembers the time information. Host thread.
    void setAudioContext(const base::core::SmartPtr<PluginAudioContext>& context);
    // Drops the audio context and the pointer arrays (the pair's reference cycle).
    void releaseAudioContext() noexcept;

    // getProgramName and the parameter texts through a zeroed 256-byte buffer, decoded up to the
    // first zero byte (or the buffer's end) as UTF-8 with the ANSI fallback.
    base::core::String programNameString(std::int32_t index);
    base::core::String parameterNameString(std::int32_t index);
    base::core::String parameterDisplayString(std::int32_t index);
    base::core::String parameterLabelString(std::int32_t index);

    // The plug-in moved a parameter itself. Any thread.
    void sendUpdateParameter(std::int32_t index, float value);
    // The plug-in's editor began or ended an edit gesture. Any thread.
    void sendBeginEditParameter(std::int32_t index) { sendBeginOrEndEdit(index, true); }
    void sendEndEditParameter(std::int32_t index) { sendBeginOrEndEdit(index, false); }
    // Parameters, programs or channel layout changed as a whole. Any thread.
    void sendUpdateAllParameters();

    PluginHost& host() const noexcept { return *host_; }
    std::int32_t instanceId() const noexcept { return instanceId_; }
    // The receiver of this instance's notifications; null until the instance is fully created.
    PluginHostProxyHandler* handler() const noexcept { return handler_.load(std::memory_order_acquire); }
    void setHandler(PluginHostProxyHandler* handler) noexcept
    {
        handler_.store(handler, std::memory_order_release);
    }
    // While set, the notification operations send and mark nothing.
    bool notificationsSuppressed() const noexcept
    {
        return notificationsSuppressed_.load(std::memory_order_relaxed);
    }
    void setNotificationsSuppressed(bool suppressed) noexcept
    {
        notificationsSuppressed_.store(suppressed, std::memory_order_relaxed);
    }
    // Set whenever an all-parameters notification is raised while not suppressed.
    bool allParametersRaised() const noexcept { return allParametersRaised_.load(std::memory_order_relaxed); }
    void setAllParametersRaised(bool raised) noexcept
    {
        allParametersRaised_.store(raised, std::memory_order_relaxed);
    }
    // Set when close begins; the plug-in's callbacks are answered with nothing from then on.
    bool isClosing() const noexcept { return closing_.load(std::memory_order_relaxed); }

    const base::core::SmartPtr<PluginAudioContext>& audioContext() const noexcept { return audioContext_; }
    float* const* inputChannels() const noexcept { return inputChannels_.get(); }
    std::int32_t inputChannelCount() const noexcept { return inputChannelCount_; }
    float* const* outputChannels() const noexcept { return outputChannels_.get(); }
    std::int32_t outputChannelCount() const noexcept { return outputChannelCount_; }
    std::uint8_t* timeInformation() const noexcept { return timeInformation_; }

protected:
    // Sets the display-pending bit of a watched parameter; indices outside the context's
    // parameters are never touched.
    void markDisplayChanged(std::int32_t index) noexcept;
    void setClosing(bool closing) noexcept { closing_.store(closing, std::memory_order_relaxed); }

private:
    void sendBeginOrEndEdit(std::int32_t index, bool begin);

    base::core::SmartPtr<PluginAudioContext> audioContext_;
    std::unique_ptr<float*[]> inputChannels_;
    std::int32_t inputChannelCount_ = 0;
    std::unique_ptr<float*[]> outputChannels_;
    std::int32_t outputChannelCount_ = 0;
    std::uint8_t* timeInformation_ = nullptr;
    // The flags are read by the plug-in's own threads as well.
    std::atomic<bool> notificationsSuppressed_{false};
    PluginHost* host_;
    std::int32_t instanceId_;
    std::atomic<PluginHostProxyHandler*> handler_{nullptr};
    std::atomic<bool> allParametersRaised_{false};
    std::atomic<bool> closing_{false};
};

// Suppresses an instance's notifications for a scope, and clears the suppression however the
// scope ends (a state being built, a preset being loaded or saved).
class SuppressedNotifications
{
public:
    explicit SuppressedNotifications(PluginInstance& instance) : instance_(instance)
    {
        instance_.setNotificationsSuppressed(true);
    }
    ~SuppressedNotifications() { instance_.setNotificationsSuppressed(false); }
    SuppressedNotifications(const SuppressedNotifications&) = delete;
    SuppressedNotifications& operator=(const SuppressedNotifications&) = delete;

private:
    PluginInstance& instance_;
};

} // namespace pluginhost
