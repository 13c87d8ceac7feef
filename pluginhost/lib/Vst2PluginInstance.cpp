/*
 * Drives one VST 2 plug-in from the creation of its record to its release, translating the host's
 * calls into calls on that record. instantiate() obtains the record, open() prepares it,
 * startProcessing(), process() and stopProcessing() run the audio, and close() gives the record
 * back; processingState_ keeps these steps in order. Host requests leave through dispatch(), and
 * plug-in requests arrive in the static hostCallback(), which finds the instance through the
 * record's resvd1 and passes them to callback(). Parameter changes, events and transport data are
 * exchanged with the engine as byte records at fixed offsets. The editor runs beside this in a
 * window whose messages come to editorWindowProc().
 */
#include "pluginhost/lib/Vst2PluginInstance.h"

#include "base/core/StringBuilder.h"
#include "base/core/UTF8OrAnsiEncoding.h"
#include "pluginhost/lib/PluginEditorWindow.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/Vst2Plugin.h"
#include "pluginhost/lib/Vst2Presets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

namespace pluginhost {

using base::core::String;
using namespace vst2;
using base::core::SmartPtr;

namespace {

// A size the plug-in asked from a thread of its own, carried out on the host thread.
class EditorSizeAction final : public PluginHostAction
{
public:
    // The action runs after the callback that made it has returned, so it holds the instance in a
    // smart pointer and not by reference.
    EditorSizeAction(Vst2PluginInstance& instance, std::int32_t width, std::int32_t height)
        : instance_(&instance), width_(width), height_(height)
    {
    }
    void run() override { instance_->applyEditorSize(width_, height_); }

private:
    SmartPtr<Vst2PluginInstance> instance_;
    std::int32_t width_;
    std::int32_t height_;
};

} // namespace

namespace {

// The shell sub-plug-in that the entry function running on this thread is to create, and the host
// it runs for: the plug-in asks for them before it has a record of its own. Per thread, since each
// host instantiates on its own thread.
thread_local std::int32_t currentShellId = 0;
// Set only while the entry function runs; at other times it is null, and hostCallback() then
// answers 0 for the sample rate and block size.
thread_local PluginHost* instantiatingHost = nullptr;

// Room for text that plug-ins write: several times what the interface allows.
constexpr std::size_t scratchBytes = 1024;

// Host answers.
constexpr VstIntPtr hostVersion = 2400;
constexpr VstIntPtr hostVendorVersion = 1316;
constexpr const char* hostVendor = "Tenvol";
constexpr const char* hostProduct = "Tenvol Studio";
// Compared letter for letter with what the plug-in asks in audioMasterCanDo. Adding a name here
// tells plug-ins that the host does it.
constexpr const char* hostCapabilities[] = {"sendVstEvents",        "sendVstMidiEvent", "sendVstSysexEvent",
                                            "sendVstTimeInfo",      "receiveVstEvents", "receiveVstMidiEvent",
                                            "receiveVstSysexEvent", "startStopProcess", "sizeWindow",
                                            "supportShell",         "shellCategory"};

// Bytes of one event record of the audio context and the offsets of its fields.
constexpr std::size_t eventRecordBytes = PluginAudioContext::eventRecordSize;
// The data of an event record starts at byte 9, and a sysex event may not announce more than this
// many bytes of it.
constexpr std::size_t sysexDataBytes = 64;

// Copies the bytes instead of casting the pointer, so a field may lie at an offset that does not
// suit its type. The caller must make sure that offset plus the size of T stays inside the record.
template <class T> T readAt(const std::uint8_t* bytes, std::size_t offset) noexcept
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

// Keeps loops inside the record arrays: with a capacity of 256, a stored -5 becomes 0 and 9999
// becomes 256.
std::int32_t countWord(const std::uint8_t* word, std::int32_t capacity) noexcept
{
    // The count comes from the engine, or from another process through shared memory.
    return std::clamp(readAt<std::int32_t>(word, 0), 0, capacity);
}

// The text must be terminated, which is why the callers put a zero in the last byte of their
// buffers first.
String decoded(const char* text)
{
    return String::fromBytes(text, static_cast<std::int32_t>(std::strlen(text)),
                             base::core::UTF8OrAnsiEncoding::instance());
}

// A record with slack behind it, for plug-ins that write past the record's text fields.
template <class Record> struct Padded
{
    // Must stay the first member, so that a text written past the record's end lands in slack.
    // Both start zeroed, so a field the plug-in leaves alone reads as empty.
    Record record{};
    char slack[scratchBytes] = {};
};

} // namespace

// Does not call the library yet: instantiate() does, once the creator holds the object in a smart
// pointer.
Vst2PluginInstance::Vst2PluginInstance(PluginHost& host, Vst2Plugin& library, std::int32_t instanceId,
                                       std::int32_t shellId)
    : PluginInstance(host, instanceId), library_(library), shellId_(shellId)
{
}

Vst2PluginInstance::~Vst2PluginInstance()
{
    // Plug-ins free their record in effClose: nothing of it is touched afterwards.
    if (effect_ && processingState_ == openNotProcessing) {
        // From here hostCallback() answers 0 to this plug-in, so a request made during effClose
        // does not reach an instance that is being destroyed.
        setClosing(true);
        dispatch(effClose);
    }
    // A window still showing the editor must not reach this instance any more.
    if (effect_)
        closeEditor();
    effect_ = nullptr;
}

// The plug-in may call hostCallback() before this returns, so members it can reach must be in
// order before the call. As 0 also stands for a missing record, callers have to be content with 0
// meaning no.
VstIntPtr Vst2PluginInstance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                       float opt) const
{
    // A closed instance has no record; what still reaches it (a late query) is answered with 0.
    return effect_ ? effect_->dispatcher(effect_, opcode, index, value, ptr, opt) : 0;
}

// Failure shows only in effect_ not being set; createInstance() asks isLoaded() afterwards and
// drops the instance.
void Vst2PluginInstance::instantiate()
{
    const EntryPoint entry = library_.getEntryPoint();
    if (!entry)
        return;
    // Must be set before the entry function is called, because a shell asks for
    // audioMasterCurrentId while that function is still running.
    currentShellId = shellId_;
    instantiatingHost = &host();
    AEffect* effect = entry(&Vst2PluginInstance::hostCallback);
    instantiatingHost = nullptr;
    // A library may answer null or something that is no VST record; neither is kept, and no
    // function pointer in it is called.
    if (!effect || effect->magic != kEffectMagic)
        return;
    effect_ = effect;
    vstVersion_ = static_cast<std::int32_t>(dispatch(effGetVstVersion));
    // Binds the record to this object: hostCallback() casts the value back to the instance
    // pointer. Requests made with this record from now on reach callback().
    effect_->resvd1 = reinterpret_cast<VstIntPtr>(this);
    isShell_ = dispatch(effGetPlugCategory) == kPlugCategShell;
}

// Host callback --------------------------------------------------------------------------------

VstIntPtr Vst2PluginInstance::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                           void* ptr, float opt)
{
    // The callback is a plain function with no context argument, so the record is the way back to
    // the instance. callback() also passes a null effect on purpose, to get the answers that need
    // no instance.
    auto* instance = effect ? reinterpret_cast<Vst2PluginInstance*>(effect->resvd1) : nullptr;
    if (instance)
        return instance->isClosing() ? 0 : instance->callback(opcode, index, value, ptr, opt);

    // No instance yet (inside the entry function or before the record is bound).
    switch (opcode) {
    case audioMasterVersion:
        return hostVersion;
    case audioMasterCurrentId:
        return currentShellId;
    case audioMasterGetSampleRate:
        return instantiatingHost ? instantiatingHost->sampleRate() : 0;
    case audioMasterGetBlockSize:
        return instantiatingHost ? instantiatingHost->blockSize() : 0;
    // These are answered by the second switch, the same way with or without an instance; opcodes
    // not listed here end with 0 in the default case.
    case audioMasterGetVendorString:
    case audioMasterGetProductString:
    case audioMasterGetVendorVersion:
    case audioMasterCanDo:
    case audioMasterGetLanguage:
    case audioMasterIOChanged:
    case audioMasterSizeWindow:
    case audioMasterUpdateDisplay:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        break;
    default:
        return 0;
    }
    switch (opcode) {
    case audioMasterGetVendorString:
        std::strcpy(static_cast<char*>(ptr), hostVendor);
        return 1;
    case audioMasterGetProductString:
        std::strcpy(static_cast<char*>(ptr), hostProduct);
        return 1;
    case audioMasterGetVendorVersion:
        return hostVendorVersion;
    case audioMasterCanDo:
        // The text must match an entry exactly, including case. A null ptr matches none and gets
        // 0.
        for (const char* capability : hostCapabilities)
            if (ptr && std::strcmp(static_cast<const char*>(ptr), capability) == 0)
                return 1;
        return 0;
    case audioMasterGetLanguage:
        return kVstLangEnglish;
    default: // IOChanged, SizeWindow, UpdateDisplay, BeginEdit, EndEdit: answered, nothing to tell
        return 1;
    }
}

// Runs on whichever thread the plug-in calls from, including the audio thread inside process(), so
// the cases that care about the thread ask isHostThread() themselves.
VstIntPtr Vst2PluginInstance::callback(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    switch (opcode) {
    case audioMasterAutomate:
        // The new value comes in opt, unlike most arguments, which come in value.
        sendUpdateParameter(index, opt);
        return 0;
    case audioMasterGetTime:
        // The record's address travels as an integer, with 0 for no time information. It points at
        // the member timeInfo_, so it outlives this call but is overwritten by the next request.
        return reinterpret_cast<VstIntPtr>(fillTimeInfo());
    case audioMasterProcessEvents:
        if (ptr)
            takeOutputEvents(*static_cast<const VstEvents*>(ptr));
        // The answer is 1 even when the list was null or its events were not taken.
        return 1;
    case audioMasterIOChanged:
    case audioMasterUpdateDisplay:
        sendUpdateAllParameters();
        return 1;
    case audioMasterNeedIdle:
        // Relaxed order is enough: the flag guards no other data, and idle() just has to see it at
        // some later turn.
        needIdle_.store(true, std::memory_order_relaxed);
        return 0;
    case audioMasterSizeWindow:
        // Xlib stays on the host thread: a size asked from the plug-in's own thread is carried
        // out there.
        if (host().isHostThread())
            resizeEditorWindow(index, static_cast<std::int32_t>(value));
        else
            host().postAction(
                SmartPtr<PluginHostAction>::fromNew(new EditorSizeAction(*this, index, std::int32_t(value))));
        return 1;
    case audioMasterGetSampleRate:
        return host().sampleRate();
    case audioMasterGetBlockSize:
        return host().blockSize();
    case audioMasterGetInputLatency:
        // Bytes 64 and 68 of the time record hold the input and output latency.
        return latencyWord(64);
    case audioMasterGetOutputLatency:
        return latencyWord(68);
    case audioMasterGetCurrentProcessLevel:
        if (host().isHostThread())
            return kVstProcessLevelUser;
        // realtime_ is what process() was last told, so a plug-in rendering offline can learn that
        // it has no deadline.
        return realtime_ ? kVstProcessLevelRealtime : kVstProcessLevelOffline;
    case audioMasterBeginEdit: {
        sendBeginEditParameter(index);
        // Only the first open edit is remembered, since the exchange succeeds only when the value
        // is -1. If parameter 3 is being edited and an edit of 5 begins, 3 stays; setParameter()
        // then ignores host values for 3 but not for 5.
        std::int32_t none = -1;
        editingParameter_.compare_exchange_strong(none, index, std::memory_order_relaxed);
        return 1;
    }
    case audioMasterEndEdit: {
        sendEndEditParameter(index);
        // Clears the mark only when it names this parameter: with 3 remembered, the end of an edit
        // of 5 changes nothing and the end of 3 brings back -1.
        std::int32_t editing = index;
        editingParameter_.compare_exchange_strong(editing, -1, std::memory_order_relaxed);
        return 1;
    }
    default:
        // What needs no instance is answered in one place. The null effect matters: with the
        // record, hostCallback() would come straight back here without end.
        return hostCallback(nullptr, opcode, index, value, ptr, opt);
    }
}

// Gives 0 while there is no time record.
std::int32_t Vst2PluginInstance::latencyWord(std::int32_t offset) const
{
    const std::uint8_t* record = timeInformation();
    return record ? readAt<std::int32_t>(record, static_cast<std::size_t>(offset)) : 0;
}

VstTimeInfo* Vst2PluginInstance::fillTimeInfo()
{
    const std::uint8_t* record = timeInformation();
    if (!record || !audioContext())
        return nullptr;
    // Starts from zero so that the fields not filled below, such as smpteOffset and
    // samplesToNextClock, do not keep old values.
    timeInfo_ = VstTimeInfo{};
    timeInfo_.samplePos = static_cast<double>(readAt<std::uint64_t>(record, 72));
    timeInfo_.sampleRate = readAt<double>(record, 0);
    timeInfo_.nanoSeconds = readAt<double>(record, 32);
    timeInfo_.ppqPos = readAt<double>(record, 16);
    timeInfo_.tempo = readAt<double>(record, 8);
    timeInfo_.barStartPos = readAt<double>(record, 40);
    timeInfo_.cycleStartPos = readAt<double>(record, 48);
    timeInfo_.cycleEndPos = readAt<double>(record, 56);
    timeInfo_.timeSigNumerator = readAt<std::uint16_t>(record, 84);
    timeInfo_.timeSigDenominator = readAt<std::uint16_t>(record, 86);
    const auto flags = readAt<std::uint32_t>(record, 80);
    // These bits stand whatever the record says, as the fields they vouch for are copied each
    // time. The tests below add the transport state: record flags of 0x11 add kVstTransportPlaying
    // and kVstTransportCycleActive.
    VstInt32 vstFlags = kVstNanosValid | kVstPpqPosValid | kVstTempoValid | kVstCyclePosValid |
                        kVstTimeSigValid | kVstAutomationReading;
    if (flags & 0x01)
        vstFlags |= kVstTransportPlaying;
    // Three separate bits of the record, 0x02, 0x04 and 0x08, fold into the single changed flag;
    // one of them is enough.
    if (flags & 0x0e)
        vstFlags |= kVstTransportChanged;
    if (flags & 0x10)
        vstFlags |= kVstTransportCycleActive;
    if (flags & 0x20)
        vstFlags |= kVstTransportRecording;
    if (flags & 0x40)
        vstFlags |= kVstAutomationWriting;
    timeInfo_.flags = vstFlags;
    return &timeInfo_;
}

// Life ------------------------------------------------------------------------------------------

void Vst2PluginInstance::open()
{
    // Comes first, as the plug-in has to be open before it is told the sample rate and block size
    // or asked what it can do.
    dispatch(effOpen);
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(host().sampleRate()));
    // Remembered so that startProcessing() suspends the plug-in for a new size only when the size
    // has really changed.
    announcedBlockSize_ = callBlockSize();
    dispatch(effSetBlockSize, 0, announcedBlockSize_);
    // The answers are kept, so that process() and the device queries do not have to ask the
    // plug-in again.
    canReceiveMidi_ = canDo("receiveVstMidiEvent");
    canSendMidi_ = canDo("sendVstMidiEvent");
    canReceiveSysex_ = canDo("receiveVstSysexEvent");
    // The list and its storage are made here once, so that transferInputEvents() need not allocate
    // on the audio thread.
    eventList_ = std::make_unique<EventList>();
    // Made of 64-bit words and not bytes, which gives the event records inside the alignment their
    // pointers need.
    eventStorage_ = std::make_unique<std::uint64_t[]>(eventStorageSize / sizeof(std::uint64_t));
    const VstIntPtr category = dispatch(effGetPlugCategory);
    processingState_ = openNotProcessing;
    // A generator sounds without input, so process() does not put it to rest when its input falls
    // silent.
    isGenerator_ = category == kPlugCategGenerator;
}

bool Vst2PluginInstance::canDo(const char* text) const
{
    // Only 1 counts as yes; 0 and negative answers count as no. The const_cast is there because
    // ptr is a plain void*, though the text is only to be read.
    return dispatch(effCanDo, 0, 0, const_cast<char*>(text)) == 1;
}

void Vst2PluginInstance::resume()
{
    // Noted so that a following startProcessing() does not resume the plug-in a second time.
    resumed_ = true;
    dispatch(effMainsChanged, 0, 1);
}

std::int32_t Vst2PluginInstance::callBlockSize() const noexcept
{
    const std::int32_t block = host().blockSize();
    const PluginAudioContext* context = audioContext().get();
    // The smaller of the two limits wins: a host block of 512 with a context of 256 frames gives
    // 256. Without a context, or with an empty one, the host's block size stands.
    return context && context->frameCapacity() > 0 ? std::min(block, context->frameCapacity()) : block;
}

void Vst2PluginInstance::startProcessing()
{
    // Makes a repeated call do nothing, and refuses to start an instance that is not open.
    if (processingState_ != openNotProcessing)
        return;
    // A new block size is told while the plug-in is suspended, as it expects.
    if (const std::int32_t block = callBlockSize(); block > 0 && block != announcedBlockSize_) {
        // Suspends a plug-in that is already resumed; the block below finds resumed_ false and
        // resumes it after the new size is set.
        if (resumed_) {
            resumed_ = false;
            dispatch(effMainsChanged, 0, 0);
        }
        announcedBlockSize_ = block;
        dispatch(effSetBlockSize, 0, block);
    }
    if (!resumed_) {
        resumed_ = true;
        dispatch(effMainsChanged, 0, 1);
    }
    dispatch(effStartProcess);
    // Set last, because process() and transferInputEvents() hand over audio and events only in
    // this state.
    processingState_ = processing;
}

void Vst2PluginInstance::stopProcessing()
{
    if (processingState_ != processing)
        return;
    // The reverse of startProcessing(): processing ends before the plug-in is suspended.
    dispatch(effStopProcess);
    resumed_ = false;
    dispatch(effMainsChanged, 0, 0);
    processingState_ = openNotProcessing;
}

void Vst2PluginInstance::close()
{
    // Set even when there is nothing left to close. While the plug-in shuts down, its calls are
    // answered with 0 and start no new work in the host.
    setClosing(true);
    if (!effect_ || processingState_ == closed)
        return;
    // Processing and the editor are ended first, because effStopProcess and effEditClose still
    // need the record that effClose frees.
    if (processingState_ == processing)
        stopProcessing();
    closeEditor();
    dispatch(effClose);
    effect_ = nullptr; // freed by the plug-in; the instance is unloaded from here on
    processingState_ = closed;
    releaseAudioContext();
}

// Queries ---------------------------------------------------------------------------------------

bool Vst2PluginInstance::supportsDeviceType(std::int32_t type)
{
    // The note cases rely on the answers open() has stored, so they mean something only after it.
    switch (type) {
    case audioToAudio:
        return effect_->numInputs > 0 && effect_->numOutputs > 0;
    case noteToAudio:
        return (effect_->flags & effFlagsIsSynth) != 0;
    case noteToNote:
        return canReceiveMidi_ && canSendMidi_;
    case audioToNote:
        return effect_->numInputs > 0 && canSendMidi_;
    default:
        return false;
    }
}

// This and the queries below that read effect_ directly need a loaded instance: after close() the
// pointer is null.
bool Vst2PluginInstance::hasAudioInput()
{
    return effect_->numInputs > 0;
}

// process() uses the same condition to decide whether input events are passed on, so the two must
// change together.
bool Vst2PluginInstance::hasNoteInput()
{
    return (effect_->flags & effFlagsIsSynth) != 0 || canReceiveMidi_;
}

bool Vst2PluginInstance::hasAudioOutput()
{
    return effect_->numOutputs > 0;
}

std::int32_t Vst2PluginInstance::getAudioInputCount()
{
    return effect_->numInputs;
}

std::int32_t Vst2PluginInstance::getAudioOutputCount()
{
    return effect_->numOutputs;
}

// On false, pin is left as it was. The callers pass it uninitialised and so must not read it then.
bool Vst2PluginInstance::pinProperties(VstInt32 opcode, std::int32_t index, VstPinProperties& pin) const
{
    Padded<VstPinProperties> padded;
    if (dispatch(opcode, index, 0, &padded.record) != 1)
        return false;
    pin = padded.record;
    // The plug-in may have filled all 64 bytes, and decoded() needs a terminator.
    pin.label[sizeof pin.label - 1] = 0;
    return true;
}

String Vst2PluginInstance::getInputName(std::int32_t index)
{
    VstPinProperties pin;
    return pinProperties(effGetInputProperties, index, pin) ? decoded(pin.label) : String();
}

String Vst2PluginInstance::getOutputName(std::int32_t index)
{
    VstPinProperties pin;
    return pinProperties(effGetOutputProperties, index, pin) ? decoded(pin.label) : String();
}

// A plug-in that gives no pin properties is taken as stereo.
bool Vst2PluginInstance::isInputStereo(std::int32_t index)
{
    VstPinProperties pin;
    return pinProperties(effGetInputProperties, index, pin) ? (pin.flags & kVstPinIsStereo) != 0 : true;
}

bool Vst2PluginInstance::isOutputStereo(std::int32_t index)
{
    VstPinProperties pin;
    return pinProperties(effGetOutputProperties, index, pin) ? (pin.flags & kVstPinIsStereo) != 0 : true;
}

// The interface passes no buffer size, so the plug-in writes into a large scratch buffer and the
// text is then cut to fit the caller's. With a size of 8, "Resonance" arrives as "Resonan" and a
// terminator. A size of 0 or less leaves buffer untouched.
void Vst2PluginInstance::textCall(VstInt32 opcode, std::int32_t index, char* buffer, std::int32_t size) const
{
    if (size <= 0)
        return;
    char scratch[scratchBytes] = {};
    dispatch(opcode, index, 0, scratch);
    scratch[scratchBytes - 1] = 0;
    std::snprintf(buffer, static_cast<std::size_t>(size), "%s", scratch);
}

// Gives an empty string when the plug-in writes nothing, because the buffer starts zeroed.
String Vst2PluginInstance::textString(VstInt32 opcode) const
{
    char text[scratchBytes] = {};
    dispatch(opcode, 0, 0, text);
    text[scratchBytes - 1] = 0;
    return decoded(text);
}

String Vst2PluginInstance::getName()
{
    return textString(effGetEffectName);
}

String Vst2PluginInstance::getVendor()
{
    return textString(effGetVendorString);
}

// Hexadecimal digits in lower case without leading zeros: 0x0000ABCD gives "abcd". The cast to
// unsigned lets an ID with its top bit set print as its eight digits.
String Vst2PluginInstance::getIdentifier()
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(effect_->uniqueID));
    return String(text);
}

String Vst2PluginInstance::getCategory()
{
    // The position is the category number, so the order must not change: 2 is "Synth", 10 "Shell"
    // and 11 "Generator". Numbers outside the table, such as 12 or -1, become "Other".
    static constexpr const char* names[] = {"Unknown",     "Effect",      "Synth",          "Analysis",
                                            "Mastering",   "Spacializer", "Delay / Reverb", "Surround",
                                            "Restoration", "Offline",     "Shell",          "Generator"};
    const VstIntPtr category = dispatch(effGetPlugCategory);
    return category >= 0 && category < static_cast<VstIntPtr>(std::size(names)) ? String(names[category])
                                                                                : String("Other");
}

std::int32_t Vst2PluginInstance::getLatency()
{
    return effect_ ? effect_->initialDelay : 0;
}

std::int32_t Vst2PluginInstance::getProgramCount()
{
    return effect_->numPrograms;
}

void Vst2PluginInstance::getProgramName(std::int32_t index, char* buffer, std::int32_t size)
{
    // textCall() writes the text and its terminator only; clearing the whole buffer first leaves
    // no old bytes behind them.
    if (size > 0)
        std::memset(buffer, 0, static_cast<std::size_t>(size));
    textCall(effGetProgramNameIndexed, index, buffer, size);
}

std::int32_t Vst2PluginInstance::getCurrentProgram()
{
    return static_cast<std::int32_t>(dispatch(effGetProgram));
}

void Vst2PluginInstance::setCurrentProgram(std::int32_t index)
{
    // The program number goes in value; index stays 0.
    dispatch(effSetProgram, 0, index);
}

// Prefers the label of the parameter's properties, which has room for 64 characters, and falls
// back to effGetParamName when the plug-in gives no properties or an empty label.
void Vst2PluginInstance::getParameterName(std::int32_t index, char* buffer, std::int32_t size)
{
    Padded<VstParameterProperties> padded;
    if (dispatch(effGetParameterProperties, index, 0, &padded.record) == 1 && padded.record.label[0] != 0 &&
        size > 0) {
        padded.record.label[sizeof padded.record.label - 1] = 0;
        std::snprintf(buffer, static_cast<std::size_t>(size), "%s", padded.record.label);
        return;
    }
    textCall(effGetParamName, index, buffer, size);
}

void Vst2PluginInstance::getParameterDisplay(std::int32_t index, char* buffer, std::int32_t size)
{
    textCall(effGetParamDisplay, index, buffer, size);
}

void Vst2PluginInstance::getParameterLabel(std::int32_t index, char* buffer, std::int32_t size)
{
    textCall(effGetParamLabel, index, buffer, size);
}

void Vst2PluginInstance::getParameterProperties(std::int32_t index, ParameterProperties& properties)
{
    properties.canBeAutomated = dispatch(effCanBeAutomated, index) != 0;
    properties.isSwitch = false;
    properties.usesIntegerRange = false;
    Padded<VstParameterProperties> padded;
    // Without properties the parameter keeps its own index as display position, and minimum,
    // maximum and category stay as the caller had them.
    if (dispatch(effGetParameterProperties, index, 0, &padded.record) != 1) {
        properties.displayIndex = index;
        return;
    }
    const VstParameterProperties& record = padded.record;
    properties.displayIndex =
        (record.flags & kVstParameterSupportsDisplayIndex) ? record.displayIndex : index;
    properties.isSwitch = (record.flags & kVstParameterIsSwitch) != 0;
    properties.usesIntegerRange = (record.flags & kVstParameterUsesIntegerMinMax) != 0;
    // Copied whether or not the plug-in uses them; they mean something only when usesIntegerRange
    // is true.
    properties.minimum = record.minInteger;
    properties.maximum = record.maxInteger;
    if (record.flags & kVstParameterSupportsDisplayCategory) {
        // One byte longer than the field, so a category that fills all 24 bytes still ends in a
        // zero.
        char label[sizeof record.categoryLabel + 1] = {};
        std::memcpy(label, record.categoryLabel, sizeof record.categoryLabel);
        properties.category = String::fromUtf8(label);
    }
}

float Vst2PluginInstance::getParameter(std::int32_t index)
{
    return effect_->getParameter(effect_, index);
}

void Vst2PluginInstance::setParameter(std::int32_t index, float value)
{
    // While the user moves a control in the editor, values from the host for that parameter are
    // dropped, or the two would pull against each other. The resting value -1 matches no real
    // index.
    if (index == editingParameter_.load(std::memory_order_relaxed))
        return;
    effect_->setParameter(effect_, index, value);
    PluginInstance::setParameter(index, value);
}

std::int32_t Vst2PluginInstance::getParameterCount()
{
    return effect_->numParams;
}

// Takes a positive answer as yes, which is wider than canDo(), where only 1 counts.
bool Vst2PluginInstance::supportsMpe()
{
    return dispatch(effCanDo, 0, 0, const_cast<char*>("MPE")) > 0;
}

bool Vst2PluginInstance::getMidiKeyName(std::int32_t programIndex, std::int32_t key,
                                        std::array<char, keyNameSize>& name)
{
    Padded<MidiKeyName> padded;
    padded.record.thisProgramIndex = programIndex;
    padded.record.thisKeyNumber = key;
    if (dispatch(effGetMidiKeyName, 0, 0, &padded.record) == 0)
        return false;
    // Copies no more than the smaller of the two buffers holds; the line after terminates a name
    // that fills the target.
    std::memcpy(name.data(), padded.record.keyName, std::min(name.size(), sizeof padded.record.keyName));
    name.back() = 0;
    return true;
}

// Editor ----------------------------------------------------------------------------------------

bool Vst2PluginInstance::hasEditor()
{
    return (effect_->flags & effFlagsHasEditor) != 0;
}

void Vst2PluginInstance::getEditorRect()
{
    // The plug-in points this at a rectangle it owns, so nothing is freed here. If it stays null,
    // the last known size is kept.
    ERect* rect = nullptr;
    dispatch(effEditGetRect, 0, 0, &rect);
    if (rect) {
        editorWidth_ = rect->right - rect->left;
        editorHeight_ = rect->bottom - rect->top;
    }
}

void Vst2PluginInstance::openEditor(std::int64_t parentWindow, bool activate, const String& title)
{
    if (!effect_)
        return;
    std::string why;
    base::core::EditorWindows* windows = host().editorWindows(why);
    // editorOpening_ covers the time in which the window is being made and editorWindow_ is still
    // 0; a second request arriving then must not make another window.
    if (editorWindow_ != 0 || editorOpening_) {
        // An open editor is only brought forward and retitled.
        if (windows && editorWindow_ != 0) {
            if (activate)
                windows->activate(editorWindow_);
            windows->setTitle(editorWindow_, title);
        }
        return;
    }
    // The request has no answer: the application hears that the editor is not open as it hears of
    // a closed one, and the reason goes to standard error.
    if (!windows) {
        std::fprintf(stderr, "Couldn't open the plug-in editor: %s\n", why.c_str());
        host().notifyPluginWindowClosed(*this);
        return;
    }
    const bool roland = getVendor() == String("Roland");
    editorOpening_ = true;
    // The window is created with this size, so the plug-in is asked before there is a window.
    getEditorRect();
    const base::core::WindowHandle window = createEditorWindow(*windows, parentWindow, title, roland);
    editorOpening_ = false;
    if (window == 0) {
        std::fprintf(stderr, "Couldn't open the plug-in editor: the window system refused its window\n");
        host().notifyPluginWindowClosed(*this);
        return;
    }
    // Window messages find the instance through this value. It and editorWindow_ are set before
    // effEditOpen, so that a size the plug-in asks for while opening already reaches the window.
    windows->setUserData(window, reinterpret_cast<std::uintptr_t>(this));
    editorWindow_ = window;
    if (!editorOpen_) {
        // X11 editors take the window's id in the pointer.
        dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window));
        editorOpen_ = true;
        // A toolkit's handler may end the process on an error of a window that has just gone.
        windows->handleErrors();
    }
    // Asked again because the plug-in may report another size once its editor exists; the window
    // follows before it is shown.
    getEditorRect();
    resizeEditorWindow(editorWidth_, editorHeight_);
    windows->show(window, activate);
    // The timer's messages are what makes editorWindowProc() send effEditIdle, which the editor
    // needs to keep redrawing.
    windows->startTimer(window, 16);
}

base::core::WindowHandle Vst2PluginInstance::createEditorWindow(base::core::EditorWindows& windows,
                                                                std::int64_t parent, const String& title,
                                                                bool roland)
{
    base::core::WindowRect parentRect{};
    const auto parentWindow = static_cast<base::core::WindowHandle>(parent);
    // The parent counts only if the window system can give its rectangle; otherwise the editor
    // gets no parent and goes to the work area.
    const bool parentIsWindow = parentWindow != 0 && windows.windowRect(parentWindow, parentRect);
    if (editorX_ == 0) {
        if (parentIsWindow) {
            // 80 % across and 40 % down the room the parent leaves, never left of or above it.
            const float freeWidth = float(parentRect.right - parentRect.left - editorWidth_);
            const float freeHeight = float(parentRect.bottom - parentRect.top - editorHeight_);
            // A parent from 100 to 1100 and an editor 600 wide leave 400, so the editor starts at
            // 100 + 320 = 420. If the editor is wider than the parent, the room is negative and
            // max keeps it at the parent's left edge.
            editorX_ = parentRect.left + std::int32_t(std::max(0.0f, 0.8f * freeWidth));
            editorY_ = parentRect.top + std::int32_t(std::max(0.0f, 0.4f * freeHeight));
        } else {
            // A parent that is no window: the work area's top-left corner.
            const base::core::WindowRect area = windows.workArea();
            editorX_ = area.left;
            editorY_ = area.top;
        }
    }
    // The window manager's frame goes around the contents area, so the area is placed as it is.
    base::core::WindowRect rect{editorX_, editorY_, editorX_ + editorWidth_, editorY_ + editorHeight_};
    base::core::placeWindowInWorkArea(rect, windows.workArea());
    return windows.createWindow(rect, parentIsWindow ? parentWindow : 0, roland, title, &editorWindowProc);
}

// The size is stored even without a window, so the next one is made with it unless the plug-in
// reports a rectangle then.
void Vst2PluginInstance::resizeEditorWindow(std::int32_t width, std::int32_t height)
{
    editorWidth_ = width;
    editorHeight_ = height;
    std::string why;
    if (editorWindow_ != 0)
        if (base::core::EditorWindows* windows = host().editorWindows(why))
            windows->setContentSize(editorWindow_, width, height);
}

void Vst2PluginInstance::closeEditor()
{
    if (editorOpen_) {
        // Cleared before the call, so that a timer message or a second closeEditor() during
        // effEditClose does not reach the editor again.
        editorOpen_ = false;
        dispatch(effEditClose);
    }
    if (editorWindow_ != 0) {
        std::string why;
        if (base::core::EditorWindows* windows = host().editorWindows(why)) {
            // Without an instance the window's close destroys it.
            windows->setUserData(editorWindow_, 0);
            windows->postToWindow(editorWindow_, {editorWindow_, base::core::messages::close, 0, 0});
        }
        // Forgotten at once, although the window itself goes later when it handles the posted
        // message; a new openEditor() can then make another.
        editorWindow_ = 0;
    }
}

bool Vst2PluginInstance::editorWindowProc(base::core::EditorWindows& windows,
                                          const base::core::ThreadMessage& message)
{
    namespace messages = base::core::messages;
    // Zero after closeEditor() has let go of the window; returning false then leaves the message
    // to the window's default handling.
    auto* instance = reinterpret_cast<Vst2PluginInstance*>(windows.userData(message.window));
    if (!instance)
        return false;
    switch (message.message) {
    case messages::move:
        // Keeps the place the user moved the window to, so that createEditorWindow() puts the next
        // one there.
        windows.contentOrigin(message.window, instance->editorX_, instance->editorY_);
        return true;
    case messages::close:
        // The window stays until the action has closed the editor on the host thread.
        instance->host().postAction(SmartPtr<PluginHostAction>::fromNew(
            new PluginWindowClosedAction(instance->host(), message.window)));
        return true;
    case messages::keyDown:
    case messages::keyUp:
        // The key is offered to the plug-in, and false lets the window's own handling go on as
        // well.
        instance->offerKey(windows, message);
        return false;
    case messages::timer:
        // Timer messages may arrive before the editor is open or after it has closed, when
        // effEditIdle must not be sent.
        if (instance->editorWindow_ != 0 && instance->editorOpen_)
            instance->dispatch(effEditIdle);
        return false;
    default:
        return false;
    }
}

void Vst2PluginInstance::offerKey(base::core::EditorWindows& windows,
                                  const base::core::ThreadMessage& message)
{
    const base::core::KeyModifiers held = base::core::EditorWindows::modifiersOf(message);
    // Shift counts 1, left Alt 2 and Control 8, so Shift with Control gives 9. The sum travels in
    // opt, hence the float.
    const float modifiers = float((held.shift ? 1 : 0) + (held.control ? 8 : 0) + (held.leftAlt ? 2 : 0));
    const VstInt32 opcode = message.message == base::core::messages::keyDown ? effEditKeyDown : effEditKeyUp;
    const VstIntPtr taken = dispatch(opcode, windows.characterOf(message),
                                     vstVirtualKey(std::uint32_t(message.wParam)), nullptr, modifiers);
    // A key the plug-in does not use goes on to the parent window, so that the application's
    // shortcuts still work while the editor has the focus.
    if (taken == 0)
        if (const base::core::WindowHandle owner = windows.parentOf(message.window))
            windows.postToWindow(owner, message);
}

void Vst2PluginInstance::idle()
{
    PluginInstance::idle();
    // effIdle goes only to a plug-in that has asked for it with audioMasterNeedIdle.
    if (needIdle_.load(std::memory_order_relaxed))
        dispatch(effIdle);
}

// Presets ---------------------------------------------------------------------------------------

void Vst2PluginInstance::loadPresetFile(const String& path)
{
    // Cleared before the load so that the test at the end tells whether a full update went out
    // meanwhile; if none did, one is sent there and the application rereads the parameters.
    setAllParametersRaised(false);
    if (Vst2Presets::isProgramOrBankPath(path)) {
        // Lives only in this branch, so it is gone before sendUpdateAllParameters() is called
        // below.
        SuppressedNotifications suppressed(*this);
        Vst2Presets::loadBankOrPreset(*effect_, path);
    } else {
        // A chunk load is not suppressed: what the plug-in reports meanwhile goes out.
        Vst2Presets::loadPresetFile(*effect_, path);
    }
    if (!allParametersRaised())
        sendUpdateAllParameters();
}

void Vst2PluginInstance::savePresetFile(const String& path)
{
    SuppressedNotifications suppressed(*this);
    Vst2Presets::savePresetFile(*effect_, path);
}

// Processing ------------------------------------------------------------------------------------

std::int32_t Vst2PluginInstance::process(std::int32_t frameCount, bool inputActive, bool realtime)
{
    // takeOutputEvents() accepts events only while this is set, since the output records belong to
    // the block being processed.
    inProcess_ = true;
    realtime_ = realtime;
    PluginAudioContext* context = audioContext().get();
    // Bounds what the plug-in may write to the channel buffers: 1024 frames asked with a capacity
    // of 512 give 512. Without a context it is 0.
    const std::int32_t frames = context ? std::clamp(frameCount, 0, context->frameCapacity()) : 0;

    if (context && effect_) {
        const std::int32_t changes =
            countWord(context->parameterChangeCount(), PluginAudioContext::parameterChangeCapacity);
        const std::uint8_t* records = context->parameterChangeRecords();
        for (std::int32_t i = 0; i < changes; ++i) {
            // A change takes eight bytes, with the value as a float at 0 and the parameter index
            // at 4; the third change starts at byte 24.
            const std::uint8_t* change = records + 8 * static_cast<std::size_t>(i);
            // Applied before the events and the audio, so the whole block is rendered with the new
            // values. Going through setParameter() leaves out the parameter being edited.
            setParameter(readAt<std::int16_t>(change, 4), readAt<float>(change, 0));
        }
    }

    if (effect_ && ((effect_->flags & effFlagsIsSynth) || canReceiveMidi_))
        transferInputEvents();

    if (effect_ && context && processingState_ == processing) {
        float** inputs = inputChannelCount() > 0 ? const_cast<float**>(inputChannels()) : nullptr;
        float** outputs = const_cast<float**>(outputChannels());
        if (effect_->flags & effFlagsCanReplacing) {
            effect_->processReplacing(effect_, inputs, outputs, frames);
        } else {
            // process adds to what the buffers hold, so the last block's sound would stay in them
            // if they were not cleared first.
            for (std::int32_t c = 0; c < outputChannelCount(); ++c)
                std::memset(outputChannels()[c], 0,
                            sizeof(float) * static_cast<std::size_t>(context->frameCapacity()));
            effect_->process(effect_, inputs, outputs, frames);
        }
    }
    inProcess_ = false;

    if (isGenerator_)
        return active;
    // Capped at half the range, so that adding one more block cannot overflow however long the
    // silence lasts.
    silentFrames_ = std::min(silentFrames_ + frames, std::numeric_limits<std::int64_t>::max() / 2);
    // Input or an open editor starts the count of silent frames afresh, and the instance stays
    // active.
    if (inputActive || editorOpen_) {
        silentFrames_ = 0;
        return active;
    }
    // Without a record 1 is assumed, which ends in silent; the lines that use effect_ below are
    // therefore reached only when there is one.
    const VstIntPtr tailSize = effect_ ? dispatch(effGetTailSize) : 1;
    // 0 means the plug-in states no tail length. It rests only if its flags say that it makes no
    // sound when stopped; otherwise it goes on being run.
    if (tailSize == 0)
        return (effect_->flags & effFlagsNoSoundInStop) ? silent : tail;
    if (tailSize == 1)
        return silent;
    if (tailSize < 0)
        return tail;
    // The latency is added because the last input comes out that much later. A tail of 48000 and a
    // delay of 512 give silent once more than 48512 silent frames have passed.
    return silentFrames_ > tailSize + effect_->initialDelay ? silent : tail;
}

// Turns the engine's input records into interface events in storage made by open() and passes them
// on in one call. It must run before the audio call of the same block, as their times count from
// that block's start.
void Vst2PluginInstance::transferInputEvents()
{
    PluginAudioContext* context = audioContext().get();
    if (!context || processingState_ != processing)
        return;
    const std::int32_t count = countWord(context->eventInCount(), PluginAudioContext::eventCapacity);
    const std::uint8_t* records = context->eventInRecords();
    auto* storage = reinterpret_cast<std::uint8_t*>(eventStorage_.get());
    std::size_t used = 0;
    std::int32_t appended = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint8_t* record = records + eventRecordBytes * static_cast<std::size_t>(i);
        // The record has the kind at byte 4, the frame at 6, the sysex length at 8 and the data
        // from 9. Kinds other than 0 and 1 are skipped, as is sysex that the plug-in does not
        // take.
        const auto kind = readAt<std::uint16_t>(record, 4);
        const auto time = readAt<std::uint16_t>(record, 6);
        std::size_t size;
        if (kind == 0)
            size = sizeof(VstMidiEvent);
        else if (kind == 1 && canReceiveSysex_)
            size = sizeof(VstMidiSysexEvent);
        else
            continue;
        // The rest of the block's events are dropped without a word: nothing is printed on the
        // audio thread. The storage holds exactly 256 MIDI events, so it fills before the list.
        if (used + size > static_cast<std::size_t>(eventStorageSize) || appended == maxInputEvents)
            break;
        void* place = storage + used;
        if (kind == 0) {
            VstMidiEvent event{};
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = time;
            // Copies status and two data bytes; the fourth byte of midiData stays zero.
            std::memcpy(event.midiData, record + 9, 3);
            std::memcpy(place, &event, sizeof event);
        } else {
            VstMidiSysexEvent event{};
            event.type = kVstSysExType;
            event.byteSize = sizeof(VstMidiSysexEvent);
            event.deltaFrames = time;
            // The record holds 64 data bytes whatever its length byte claims.
            event.dumpBytes = std::min<VstInt32>(record[8], sysexDataBytes);
            // The plug-in reads the bytes in place; they stay valid for the block.
            event.sysexDump = reinterpret_cast<char*>(const_cast<std::uint8_t*>(record + 9));
            std::memcpy(place, &event, sizeof event);
        }
        // The list points into eventStorage_, which the next block overwrites, so a plug-in that
        // needs an event longer has to copy it.
        eventList_->events[appended++] = static_cast<VstEvent*>(place);
        // Records are packed one after another. On a 64-bit build a MIDI, a sysex and a MIDI event
        // start at 0, 32 and 80; both sizes are multiples of 8, so the next record stays aligned.
        used += size;
    }
    eventList_->numEvents = appended;
    eventList_->reserved = 0;
    // A block without incoming records makes no call. If all of them were skipped, the plug-in
    // still gets a list with zero events.
    if (count > 0)
        dispatch(effProcessEvents, 0, 0, eventList_.get());
}

void Vst2PluginInstance::takeOutputEvents(const VstEvents& events)
{
    PluginAudioContext* context = audioContext().get();
    if (!inProcess_ || !context)
        return;
    std::uint8_t* countWordBytes = context->eventOutCount();
    // Starts from the stored count, because a plug-in may send several lists during one block and
    // later ones must follow the earlier.
    std::int32_t count = countWord(countWordBytes, PluginAudioContext::eventCapacity);
    const std::int32_t lastFrame = std::max(context->frameCapacity() - 1, 0);
    for (VstInt32 i = 0; i < events.numEvents && count < PluginAudioContext::eventCapacity; ++i) {
        const VstEvent* event = events.events[i];
        // Null entries and sysex are passed over; only MIDI events go back to the engine.
        if (!event || event->type != kVstMidiType)
            continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        std::uint8_t* record =
            context->eventOutRecords() + eventRecordBytes * static_cast<std::size_t>(count);
        const std::uint16_t kind = 0;
        // Brings the time inside the block: with 512 frames, 600 becomes 511 and -3 becomes 0.
        const auto time = static_cast<std::uint16_t>(std::clamp(midi->deltaFrames, 0, lastFrame));
        std::memcpy(record + 4, &kind, 2);
        std::memcpy(record + 6, &time, 2);
        std::memcpy(record + 9, midi->midiData, 3);
        record[12] = 0;
        ++count;
    }
    // Written back once, after the records it counts are in place.
    std::memcpy(countWordBytes, &count, sizeof count);
}

} // namespace pluginhost
