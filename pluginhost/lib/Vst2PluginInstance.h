#pragma once

#include "pluginhost/lib/PluginInstance.h"
#include "pluginhost/lib/Vst2Interface.h"

#include "base/core/EditorWindows.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace pluginhost {

class Vst2Plugin;

// One VST 2 plug-in object and its host: answers the plug-in's host callback, turns the audio
// context into the VST 2 calls of one block (parameter changes, events, the audio call, output
// events, time information) and reports what the plug-in changes through the base's notifications.
// Threads: process, startProcessing and stopProcessing on an audio thread; everything else on the
// host thread; the callback on whatever thread the plug-in calls it from.
class Vst2PluginInstance : public PluginInstance
{
public:
    // Bytes of converted input events per block: room for 256 MIDI events.
    static constexpr std::int32_t eventStorageSize = 8192;
    static constexpr std::int32_t maxInputEvents = 256;

    Vst2PluginInstance(PluginHost& host, Vst2Plugin& library, std::int32_t instanceId, std::int32_t shellId);
    ~Vst2PluginInstance() override;

    base::core::WindowHandle getEditorWindow() override { return editorWindow_; }
    bool isLoaded() override { return effect_ != nullptr; }
    void resume() override;
    bool supportsDeviceType(std::int32_t type) override;
    bool hasAudioInput() override;
    bool hasNoteInput() override;
    bool hasAudioOutput() override;
    bool hasNoteOutput() override { return canSendMidi_; }
    bool receivesSysex() override { return canReceiveSysex_; }
    std::int32_t getProcessingState() override { return processingState_; }
    std::int32_t getAudioInputCount() override;
    std::int32_t getAudioOutputCount() override;
    base::core::String getInputName(std::int32_t index) override;
    base::core::String getOutputName(std::int32_t index) override;
    bool isInputStereo(std::int32_t index) override;
    bool isOutputStereo(std::int32_t index) override;
    base::core::String getName() override;
    base::core::String getVendor() override;
    base::core::String getIdentifier() override;
    base::core::String getCategory() override;
    std::int32_t getLatency() override;
    void open() override;
    void close() override;
    void startProcessing() override;
    void stopProcessing() override;
    std::int32_t getProgramCount() override;
    void getProgramName(std::int32_t index, char* buffer, std::int32_t size) override;
    std::int32_t getCurrentProgram() override;
    void setCurrentProgram(std::int32_t index) override;
    void getParameterName(std::int32_t index, char* buffer, std::int32_t size) override;
    void getParameterDisplay(std::int32_t index, char* buffer, std::int32_t size) override;
    void getParameterLabel(std::int32_t index, char* buffer, std::int32_t size) override;
    void getParameterProperties(std::int32_t index, ParameterProperties& properties) override;
    float getParameter(std::int32_t index) override;
    // Dropped while the plug-in's editor edits this parameter.
    void setParameter(std::int32_t index, float value) override;
    std::int32_t process(std::int32_t frameCount, bool inputActive, bool realtime) override;
    std::int32_t getParameterCount() override;
    bool hasEditor() override;
    // Opens the editor in a window of the host's editor windows, or brings an open one forward
    // under the new title. Without a window (no window system, or it refuses one) the plug-in is
    // not asked to open its editor: the reason is printed and nothing else happens.
    void openEditor(std::int64_t parentWindow, bool activate, const base::core::String& title) override;
    void closeEditor() override;
    void idle() override;
    void loadPresetFile(const base::core::String& path) override;
    void savePresetFile(const base::core::String& path) override;
    bool getMidiKeyName(std::int32_t programIndex, std::int32_t key,
                        std::array<char, keyNameSize>& name) override;
    bool supportsMpe() override;

    // Calls the library's entry point with the host callback; without a valid record (no entry,
    // null, no 'VstP' magic) the instance stays unloaded. Host thread, right after construction.
    virtual void instantiate();

    // The callback handed to the plug-in's entry point.
    // The window procedure of the editor windows; the window's user data is its instance.
    static bool editorWindowProc(base::core::EditorWindows& windows,
                                 const base::core::ThreadMessage& message);
    // The screen position of the editor's contents area, remembered for the next opening.
    std::int32_t editorX() const noexcept { return editorX_; }
    std::int32_t editorY() const noexcept { return editorY_; }
    // The editor's new size; its window, when open, follows. Host thread.
    void applyEditorSize(std::int32_t width, std::int32_t height) { resizeEditorWindow(width, height); }

    static vst2::VstIntPtr hostCallback(vst2::AEffect* effect, vst2::VstInt32 opcode, vst2::VstInt32 index,
                                        vst2::VstIntPtr value, void* ptr, float opt);

    vst2::AEffect* effect() const noexcept { return effect_; }
    bool isShell() const noexcept { return isShell_; }
    std::int32_t vstVersion() const noexcept { return vstVersion_; }

private:
    vst2::VstIntPtr dispatch(vst2::VstInt32 opcode, vst2::VstInt32 index = 0, vst2::VstIntPtr value = 0,
                             void* ptr = nullptr, float opt = 0.0f) const;
    vst2::VstIntPtr callback(vst2::VstInt32 opcode, vst2::VstInt32 index, vst2::VstIntPtr value, void* ptr,
                             float opt);
    // An opcode that writes text, through a zeroed scratch buffer larger than any plug-in should
    // write, copied into buffer (size bytes) with its last byte forced to 0.
    void textCall(vst2::VstInt32 opcode, std::int32_t index, char* buffer, std::int32_t size) const;
    base::core::String textString(vst2::VstInt32 opcode) const;
    bool pinProperties(vst2::VstInt32 opcode, std::int32_t index, vst2::VstPinProperties& pin) const;
    bool canDo(const char* text) const;
    // effEditGetRect: the editor's size when the plug-in tells it.
    void getEditorRect();
    base::core::WindowHandle createEditorWindow(base::core::EditorWindows& windows, std::int64_t parent,
                                                const base::core::String& title, bool roland);
    void resizeEditorWindow(std::int32_t width, std::int32_t height);
    void offerKey(base::core::EditorWindows& windows, const base::core::ThreadMessage& message);
    void transferInputEvents();
    void takeOutputEvents(const vst2::VstEvents& events);
    vst2::VstTimeInfo* fillTimeInfo();
    std::int32_t latencyWord(std::int32_t offset) const;
    // The most frames a process call will bring: the host's block size, within the audio context.
    std::int32_t callBlockSize() const noexcept;

    struct EventList
    {
        vst2::VstInt32 numEvents;
        vst2::VstIntPtr reserved;
        vst2::VstEvent* events[maxInputEvents];
    };

    Vst2Plugin& library_;
    vst2::AEffect* effect_ = nullptr;
    std::int32_t processingState_ = created;
    std::int32_t vstVersion_ = 0;
    bool editorOpen_ = false;
    bool editorOpening_ = false;
    std::int32_t editorX_ = 0;
    std::int32_t editorY_ = 0;
    vst2::VstTimeInfo timeInfo_{};
    std::unique_ptr<EventList> eventList_;
    std::unique_ptr<std::uint64_t[]> eventStorage_; // 8-byte aligned room for the events
    bool canReceiveMidi_ = false;
    bool canSendMidi_ = false;
    bool canReceiveSysex_ = false;
    bool isGenerator_ = false;
    std::int32_t editorWidth_ = 0;
    std::int32_t editorHeight_ = 0;
    // Frames since the input was last active; saturates rather than wrapping.
    std::int64_t silentFrames_ = 0;
    bool resumed_ = false;
    // What effSetBlockSize last told the plug-in.
    std::int32_t announcedBlockSize_ = 0;
    bool realtime_ = true;
    base::core::WindowHandle editorWindow_ = 0;
    std::atomic<bool> needIdle_{false};
    bool inProcess_ = false;
    bool isShell_ = false;
    // Set by the plug-in's editor thread, read on the audio thread.
    std::atomic<std::int32_t> editingParameter_{-1};
    std::int32_t shellId_;
};

} // namespace pluginhost
