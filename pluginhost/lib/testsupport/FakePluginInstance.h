/*
 * Lets tests run host code against scripted objects and then inspect what happened. FakePlugin's
 * createInstance() makes a FakePluginInstance and passes it to the shape callback, which fills in
 * names, parameters and programs before the host receives it. RecordingHandler then builds a
 * FakeAudioContext from the counts the instance reports at that moment, so the shape has to be
 * settled before the context is created. From there the instance answers from its public fields
 * and counts calls, while the handler appends whatever the host sends to its record.
 */
#pragma once

#include "pluginhost/lib/PluginAudioContext.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostProxyHandler.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/PluginHostRequests.h"
#include "pluginhost/lib/PluginInstance.h"

#include "base/core/Exception.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// Stand-ins for tests: a scripted plug-in instance, a heap audio context that calls it, a proxy
// handler that records what leaves the host, and a library that makes fake instances.
namespace pluginhost::testing {

// A parameter of the fake: its texts and value.
struct FakeParameter
{
    std::string name;
    // Fixed text: setParameter() changes value only, so a test that expects a new display has to
    // set it here itself.
    std::string display;
    std::string label;
    // Stored and returned as given, without clamping to a range.
    float value = 0;
    ParameterProperties properties;
};

// Every answer of the instance is a field the test sets; calls are counted.
class FakePluginInstance : public PluginInstance
{
public:
    FakePluginInstance(PluginHost& host, std::int32_t instanceId) : PluginInstance(host, instanceId) {}

    base::core::WindowHandle getEditorWindow() override { return editorWindow; }
    bool isLoaded() override { return true; }
    void resume() override
    {
        // Counted before the throw, so a failed resume shows in resumed as well.
        ++resumed;
        if (throwOnResume)
            throw base::core::IOException(base::core::String::fromUtf8("resume failed"));
    }
    bool supportsDeviceType(std::int32_t type) override { return type == audioToAudio; }
    bool hasAudioInput() override { return !inputNames.empty(); }
    bool hasNoteInput() override { return false; }
    bool hasAudioOutput() override { return !outputNames.empty(); }
    bool hasNoteOutput() override { return sendsMidi; }
    bool receivesSysex() override { return false; }
    // Derived from the close counter: the first close() switches the answer to closed, and nothing
    // in this class switches it back unless a test resets closedCount.
    std::int32_t getProcessingState() override { return closedCount > 0 ? closed : openNotProcessing; }
    std::int32_t getAudioInputCount() override { return std::int32_t(inputNames.size()); }
    std::int32_t getAudioOutputCount() override { return std::int32_t(outputNames.size()); }
    base::core::String getInputName(std::int32_t index) override
    {
        // at() throws std::out_of_range for a bad index. A negative one becomes a huge size_t in
        // the cast and is caught the same way.
        return text(inputNames.at(std::size_t(index)));
    }
    base::core::String getOutputName(std::int32_t index) override
    {
        return text(outputNames.at(std::size_t(index)));
    }
    bool isInputStereo(std::int32_t index) override
    {
        // Channels pair up from even indexes, and a pair needs its second half. With three inputs,
        // index 0 is stereo, index 1 is odd and so is not, and index 2 is not because 2 + 1 < 3
        // fails.
        return index % 2 == 0 && index + 1 < getAudioInputCount();
    }
    bool isOutputStereo(std::int32_t index) override
    {
        // The same pairing as for inputs: with two outputs only index 0 is stereo, with one output
        // none is.
        return index % 2 == 0 && index + 1 < getAudioOutputCount();
    }
    base::core::String getName() override { return text("Fake"); }
    base::core::String getVendor() override { return text("Tenvol"); }
    base::core::String getIdentifier() override { return text("fake"); }
    base::core::String getCategory() override { return text("Effect"); }
    std::int32_t getLatency() override { return latency; }
    void open() override { ++opened; }
    void close() override
    {
        // The closing mark is set before the audio context is released, so the instance is already
        // marked as closing while its context goes away.
        setClosing(true);
        ++closedCount;
        releaseAudioContext();
    }
    void startProcessing() override {}
    void stopProcessing() override {}
    std::int32_t getProgramCount() override { return std::int32_t(programs.size()); }
    void getProgramName(std::int32_t index, char* buffer, std::int32_t size) override
    {
        copy(programs.at(std::size_t(index)), buffer, size);
    }
    std::int32_t getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram(std::int32_t index) override { currentProgram = index; }
    void getParameterName(std::int32_t index, char* buffer, std::int32_t size) override
    {
        copy(parameters.at(std::size_t(index)).name, buffer, size);
    }
    void getParameterDisplay(std::int32_t index, char* buffer, std::int32_t size) override
    {
        copy(parameters.at(std::size_t(index)).display, buffer, size);
    }
    void getParameterLabel(std::int32_t index, char* buffer, std::int32_t size) override
    {
        copy(parameters.at(std::size_t(index)).label, buffer, size);
    }
    void getParameterProperties(std::int32_t index, ParameterProperties& properties) override
    {
        properties = parameters.at(std::size_t(index)).properties;
    }
    float getParameter(std::int32_t index) override { return parameters.at(std::size_t(index)).value; }
    void setParameter(std::int32_t index, float value) override
    {
        // An index outside the list changes no stored value here, unlike in getParameter(), which
        // throws for it.
        if (index >= 0 && std::size_t(index) < parameters.size())
            parameters[std::size_t(index)].value = value;
        // The base class gets every call, including those whose index was ignored above.
        PluginInstance::setParameter(index, value);
    }
    // Reports silence without touching any buffer, whatever the arguments.
    std::int32_t process(std::int32_t, bool, bool) override { return silent; }
    std::int32_t getParameterCount() override { return std::int32_t(parameters.size()); }
    bool hasEditor() override { return editor; }
    void openEditor(std::int64_t parentWindow, bool activate, const base::core::String& title) override
    {
        // Only the arguments are kept. editorWindow stays as the test set it, so getEditorWindow()
        // does not depend on this call.
        editorParent = parentWindow;
        editorActivated = activate;
        editorTitle = title;
    }
    void closeEditor() override { ++editorClosed; }
    void idle() override
    {
        ++idled;
        PluginInstance::idle();
    }
    void loadPresetFile(const base::core::String& path) override
    {
        // Recorded before the callback can throw, so a failing load still leaves its path in the
        // list.
        loadedPresets.push_back(path.toUtf8());
        if (presetFailure)
            presetFailure();
    }
    void savePresetFile(const base::core::String& path) override
    {
        savedPresets.push_back(path.toUtf8());
        if (presetFailure)
            presetFailure();
    }
    bool getMidiKeyName(std::int32_t, std::int32_t key, std::array<char, keyNameSize>& name) override
    {
        // With namedKeys at 0, key 0 and up have no name, and name is left untouched.
        if (key >= namedKeys)
            return false;
        const std::string keyName = "Key " + std::to_string(key);
        // Copies the characters without a terminating zero: key 60 writes the six of "Key 60", and
        // the rest of the array keeps what the caller put there.
        std::memcpy(name.data(), keyName.c_str(), keyName.size());
        return true;
    }
    bool supportsMpe() override { return mpe; }

    using PluginInstance::markDisplayChanged;

    // The size is also the audio input count, and an empty list means no audio input; outputNames
    // does the same for outputs.
    std::vector<std::string> inputNames;
    std::vector<std::string> outputNames;
    std::vector<FakeParameter> parameters;
    std::vector<std::string> programs;
    std::int32_t currentProgram = 0;
    std::int32_t latency = 0;
    bool sendsMidi = false;
    bool mpe = false;
    bool editor = false;
    // Keys 0 to namedKeys - 1 have names.
    std::int32_t namedKeys = 0;
    base::core::WindowHandle editorWindow = 0;
    bool throwOnResume = false;
    // Called by the preset operations after they recorded the path; may throw.
    std::function<void()> presetFailure;

    int opened = 0;
    int resumed = 0;
    int closedCount = 0;
    int idled = 0;
    int editorClosed = 0;
    std::int64_t editorParent = 0;
    bool editorActivated = false;
    base::core::String editorTitle;
    std::vector<std::string> loadedPresets;
    std::vector<std::string> savedPresets;

private:
    static base::core::String text(const std::string& utf8)
    {
        return base::core::String::fromUtf8(utf8.c_str());
    }
    static void copy(const std::string& from, char* buffer, std::int32_t size)
    {
        // A text shorter than size arrives terminated, since strncpy fills the remainder of the
        // buffer with zeros.
        std::strncpy(buffer, from.c_str(), std::size_t(size));
    }
};

// A heap audio context that calls its instance directly, as the in-process one does.
class FakeAudioContext : public PluginAudioContext
{
public:
    FakeAudioContext(std::int32_t frameCapacity, std::int32_t inputs, std::int32_t outputs,
                     std::int32_t parameters)
        : PluginAudioContext(frameCapacity, inputs, outputs, parameters)
    {
        // Called here and not in the base constructor, where a virtual call would not yet reach
        // this class's allocate().
        layOutBuffers();
        writeGuards();
    }
    ~FakeAudioContext() override { std::free(memory_); }

    std::uint8_t* allocate(std::uint64_t size) override
    {
        // aligned_alloc wants a size that is a multiple of the alignment. Rounding up to 32 bytes
        // meets that for 16: a size of 100 gives 131 / 32 = 4, so 128 bytes.
        memory_ = std::aligned_alloc(16, (size + 31) / 32 * 32);
        // Clears the rounded size, so the padding at the end is zero too.
        std::memset(memory_, 0, (size + 31) / 32 * 32);
        return static_cast<std::uint8_t*>(memory_);
    }
    void startProcessing() override {}
    std::int32_t process(std::int32_t, bool, bool) override { return 0; }
    void stopProcessing() override {}

private:
    // Owns the block from allocate() until the destructor frees it. There is room for one pointer,
    // so a context allocates once.
    void* memory_ = nullptr;
};

// What left the host through the handler, in order.
struct HandlerRecord
{
    // A shutdown adds "shutdown". Replies and notifications also keep their object below, so the
    // first "reply:" entry belongs to replies[0], the second to replies[1].
    std::vector<std::string> events; // "reply:<type>", "success", "error:<message>", "notification:<type>"
    std::vector<base::core::SmartPtr<PluginHostReply>> replies;
    std::vector<base::core::SmartPtr<PluginHostNotification>> notifications;
};

// The request parameter is ignored throughout, so the record shows the order of answers but not
// which request each one belongs to.
class RecordingHandler : public PluginHostProxyHandler
{
public:
    explicit RecordingHandler(base::core::SmartPtr<PluginHost> host) : PluginHostProxyHandler(std::move(host))
    {
    }

    void sendReply(PluginHostRequest&, const base::core::SmartPtr<PluginHostReply>& reply) override
    {
        record.events.push_back("reply:" + std::to_string(int(reply->getReplyType())));
        record.replies.push_back(reply);
    }
    void sendSuccess(PluginHostRequest&) override { record.events.push_back("success"); }
    void sendError(PluginHostRequest&, const base::core::String& message) override
    {
        record.events.push_back("error:" + message.toUtf8());
    }
    void sendNotification(PluginHostNotification& notification) override
    {
        record.events.push_back("notification:" + std::to_string(int(notification.getNotificationType())));
        record.notifications.push_back(base::core::SmartPtr<PluginHostNotification>(&notification));
    }
    void shutdown() override
    {
        record.events.push_back("shutdown");
        // Recorded first, then the host is really told to quit.
        host()->quit();
    }
    void createAudioContext(PluginInstance& instance) override
    {
        // The counts are read once, here: names or parameters added to the instance later do not
        // resize its context.
        instance.setAudioContext(base::core::SmartPtr<PluginAudioContext>::fromNew(
            new FakeAudioContext(host()->frameCapacity(), instance.getAudioInputCount(),
                                 instance.getAudioOutputCount(), instance.getParameterCount())));
    }

    HandlerRecord record;
};

// A library that makes FakePluginInstances shaped by a callback; failsToLoad and yieldsNothing
// script the two failures of a creation.
class FakePlugin : public Plugin
{
public:
    FakePlugin(base::core::String path, PluginHost& host) : path_(std::move(path)), host_(host) {}

    void load() override
    {
        if (failsToLoad)
            throw base::core::IOException(base::core::String::fromUtf8("Could not load library"));
    }
    bool isLoaded() override { return true; }
    const base::core::String& getPath() const override { return path_; }
    base::core::SmartPtr<PluginInstance> createInstance(std::int32_t instanceId, std::int32_t) override
    {
        // Checked before anything is built, so shape is not called for a creation that yields
        // null.
        if (yieldsNothing)
            return nullptr;
        // Held by its concrete type so that shape can reach the fake's own fields; the return
        // converts it to the base pointer.
        auto instance =
            base::core::SmartPtr<FakePluginInstance>::fromNew(new FakePluginInstance(host_, instanceId));
        if (shape)
            shape(*instance);
        return instance;
    }

    bool failsToLoad = false;
    bool yieldsNothing = false;
    // Optional. Runs once for each instance made, so several instances from one library get the
    // same treatment.
    std::function<void(FakePluginInstance&)> shape;

private:
    base::core::String path_;
    // Held by reference and handed to each new instance, so the host has to outlive this library.
    PluginHost& host_;
};

} // namespace pluginhost::testing
