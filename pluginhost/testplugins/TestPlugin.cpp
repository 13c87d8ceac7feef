/*
 * Builds configurable VST 2 effects whose behaviour is chosen by a Settings record and whose Probe
 * keeps what the host did to them. createEffect fills the AEffect the host receives and stores the
 * way back to the Effect in its object field, from which each callback starts. The dispatcher and
 * setParameter change the state that processReplacing later turns into sound, so parameters,
 * notes, block size and pending echoes take effect in the next block. Programs each hold their own
 * parameter values, and the current program selects which set is live.
 */
#include "TestPlugin.h"

#include <algorithm>
#include <chrono>

#include <thread>

#include <cstdlib>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace tenvol::testplugins {
namespace {

// Must stay at one address: the host holds a pointer to record, record points back here, and
// settings refers into this object's own probe, so a copy would still refer to the first one's
// settings.
struct Effect
{
    AEffect record{};
    Probe probe;
    // The same object as probe.settings, so a change a test makes through the probe acts on the
    // running effect.
    Settings& settings = probe.settings;
    HostCallback host = nullptr;
    int notesOn = 0;
    // Copies, because the events are sent back in a later process call, when the host's own list
    // may be gone.
    VstMidiEvent echo[Probe::maxEvents] = {};
    int echoCount = 0;
    // The next member effShellGetNextPlugin names.
    int shellNext = 0;
    // Kept here because effEditGetRect hands the host its address rather than a copy.
    ERect editorRect{};
    // setParameter calls since the last process call, as index and value.
    static constexpr int maxParameterCalls = 64;
    // Two floats a call: a first call of setParameter(2, 0.5) puts 2 at position 0 and 0.5 at
    // position 1.
    float parameterCalls[2 * maxParameterCalls] = {};
    int parameterCallCount = 0;
    // The chunks of reversesChunks: channel c's frames at c × maxChunk.
    static constexpr int maxChunk = 8192;
    static constexpr int chunkChannels = 2;
    // chunkIn collects the chunk now arriving while chunkOut plays the one before it, reversed;
    // chunkAt is the position in both.
    std::vector<float> chunkIn = std::vector<float>(std::size_t(chunkChannels * maxChunk), 0.0f);
    std::vector<float> chunkOut = std::vector<float>(std::size_t(chunkChannels * maxChunk), 0.0f);
    // 0 until a usable block size is told, which leaves the reversal off.
    int chunkSize = 0;
    int chunkAt = 0;
    // Process calls since the last effMainsChanged 1.
    int callsSinceOn = 0;
};

Effect& effectOf(AEffect* e) noexcept
{
    return *static_cast<Effect*>(e->object);
}

// Cuts the text to room - 1 characters and always ends it with a zero.
void copyText(void* ptr, const char* text, std::size_t room)
{
    std::snprintf(static_cast<char*>(ptr), room, "%s", text);
}

// Checks nothing: the caller has to keep index within the parameters. The reference is into the
// current program's values, so the same index means another value after a program change.
float& liveValue(Effect& fx, VstInt32 index) noexcept
{
    return fx.probe.values[fx.probe.program][index];
}

// Files each answer under its opcode, so a test looks it up by the same constant. The two string
// callbacks write into the probe's own buffers.
void callEveryCallback(Effect& fx)
{
    Probe& p = fx.probe;
    AEffect* e = &fx.record;
    for (VstInt32 opcode :
         {audioMasterVersion, audioMasterCurrentId, audioMasterGetSampleRate, audioMasterGetBlockSize,
          audioMasterGetInputLatency, audioMasterGetOutputLatency, audioMasterGetCurrentProcessLevel,
          audioMasterGetVendorVersion, audioMasterGetLanguage, audioMasterIdle, audioMasterGetAutomationState,
          audioMasterGetDirectory, audioMasterNeedIdle})
        p.answers[opcode] = fx.host(e, opcode, 0, 0, nullptr, 0.0f);
    p.answers[audioMasterGetVendorString] = fx.host(e, audioMasterGetVendorString, 0, 0, p.vendor, 0.0f);
    p.answers[audioMasterGetProductString] = fx.host(e, audioMasterGetProductString, 0, 0, p.product, 0.0f);
    p.answers[audioMasterGetTime] = fx.host(e, audioMasterGetTime, 0, 0, nullptr, 0.0f);
}

VstIntPtr dispatcher(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    Effect& fx = effectOf(e);
    Probe& p = fx.probe;
    const Settings& s = fx.settings;
    // The count goes on past maxCalls while the stored calls stop there, so it can exceed the
    // number of entries that may be read.
    if (p.callCount < Probe::maxCalls)
        p.calls[p.callCount] = {opcode, index, value, opt};
    ++p.callCount;
    // Comes after the recording, so the probe shows the call that never returns.
    if (opcode == s.hangsAtOpcode) {
        for (;;)
            std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    // Replaces the normal answer with 200 letters and a closing zero, 201 bytes from the start of
    // the text or label, whatever index was asked for. Opcodes without a text fall through to the
    // switch below.
    if (s.overlongText) {
        char* text = nullptr;
        switch (opcode) {
        case effGetEffectName:
        case effGetVendorString:
        case effGetProgramNameIndexed:
        case effGetParamName:
        case effGetParamLabel:
        case effGetParamDisplay:
            text = static_cast<char*>(ptr);
            break;
        case effGetInputProperties:
        case effGetOutputProperties:
            text = static_cast<VstPinProperties*>(ptr)->label;
            break;
        case effGetMidiKeyName:
            text = static_cast<MidiKeyName*>(ptr)->keyName;
            break;
        default:
            break;
        }
        if (text) {
            std::memset(text, 'x', 200);
            text[200] = 0;
            return 1;
        }
    }

    switch (opcode) {
    case effMainsChanged:
        if (value == 1)
            fx.callsSinceOn = 0;
        return 0;
    case effOpen:
        if (s.callsEveryCallback)
            callEveryCallback(fx);
        return 0;
    // The told size is kept as it came, but only 1 to 8192 serves as a chunk size; 0 or 10000
    // turns the reversal off. Clearing both buffers keeps audio cut at the old size from being
    // played at the new one.
    case effSetBlockSize:
        p.blockSize = value;
        fx.chunkSize = static_cast<int>(value > 0 && value <= Effect::maxChunk ? value : 0);
        fx.chunkAt = 0;
        std::fill(fx.chunkIn.begin(), fx.chunkIn.end(), 0.0f);
        std::fill(fx.chunkOut.begin(), fx.chunkOut.end(), 0.0f);
        return 0;
    case effGetVstVersion:
        return 2400;
    case effGetPlugCategory:
        return s.category;
    case effGetEffectName:
        copyText(ptr, s.name, 32);
        return 1;
    case effGetVendorString:
        copyText(ptr, s.vendor ? s.vendor : "Tenvol Tests", 64);
        return 1;
    case effEditGetRect:
        // Height comes before width: a 300 × 200 editor answers {0, 0, 200, 300}.
        fx.editorRect = {0, 0, s.editorHeight, s.editorWidth};
        *static_cast<ERect**>(ptr) = &fx.editorRect;
        return 1;
    case effEditOpen:
        p.editorWindow = reinterpret_cast<VstIntPtr>(ptr);
        return 1;
    case effEditKeyDown:
    case effEditKeyUp:
        return s.ignoresKeys ? 0 : 1;
    case effCanDo: {
        const char* text = static_cast<const char*>(ptr);
        if (std::strcmp(text, "receiveVstMidiEvent") == 0)
            return s.receivesMidi ? 1 : -1;
        if (std::strcmp(text, "sendVstMidiEvent") == 0)
            return s.sendsMidi ? 1 : 0;
        if (std::strcmp(text, "receiveVstSysexEvent") == 0)
            return s.receivesSysex ? 1 : 2; // anything but 1 is no
        return 0;
    }
    case effGetTailSize:
        return s.tailSize;
    case effGetVendorVersion:
        return s.version;
    // Each call names one member and moves on. At the closing 0 the position stays put, so further
    // calls keep returning 0 and an effect can be enumerated only once.
    case effShellGetNextPlugin: {
        if (!s.shellMembers || s.shellMembers[fx.shellNext] == 0)
            return 0;
        copyText(ptr, s.shellMemberNames[fx.shellNext], 64);
        return s.shellMembers[fx.shellNext++];
    }
    case effGetProgram:
        return p.program;
    // A number out of range leaves the current program alone, yet the display update is still
    // requested.
    case effSetProgram:
        if (value >= 0 && value < s.numPrograms && value < Probe::maxPrograms)
            p.program = static_cast<VstInt32>(value);
        if (s.updatesDisplayOnLoad)
            fx.host(e, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
        return 0;
    case effSetProgramName:
        copyText(p.programNames[p.program], static_cast<const char*>(ptr), sizeof p.programNames[0]);
        return 0;
    case effGetProgramNameIndexed:
        if (index < 0 || index >= s.numPrograms)
            return 0;
        copyText(ptr, p.programNames[index], 32);
        return 1;
    case effCanBeAutomated:
        return index == 0;
    case effGetParameterProperties: {
        // Parameter 1 describes itself fully; the others answer nothing.
        if (index != 1)
            return 0;
        auto* properties = static_cast<VstParameterProperties*>(ptr);
        properties->flags = kVstParameterIsSwitch | kVstParameterUsesIntegerMinMax |
                            kVstParameterSupportsDisplayIndex | kVstParameterSupportsDisplayCategory;
        properties->minInteger = -2;
        properties->maxInteger = 4;
        properties->displayIndex = 5;
        copyText(properties->label, "Pan", sizeof properties->label);
        copyText(properties->categoryLabel, "Levels", sizeof properties->categoryLabel);
        return 1;
    }
    case effGetMidiKeyName: {
        auto* key = static_cast<MidiKeyName*>(ptr);
        if (key->thisKeyNumber >= 10)
            return 0;
        std::snprintf(key->keyName, sizeof key->keyName, "Key %d of %d", key->thisKeyNumber,
                      key->thisProgramIndex);
        return 1;
    }
    // Fills in the text but returns 0, as the label and display do, so a host has to go by the
    // buffer and not by the result.
    case effGetParamName:
        std::snprintf(static_cast<char*>(ptr), 8, "P%d", index);
        return 0;
    case effGetParamLabel:
        copyText(ptr, "dB", 8);
        return 0;
    case effGetParamDisplay:
        if (index >= 0 && index < s.numParams)
            std::snprintf(static_cast<char*>(ptr), 8, "%.3f", static_cast<double>(liveValue(fx, index)));
        return 0;
    // Hands out the probe's own buffer, not a copy, so the next effSetChunk changes what the
    // pointer shows. Before any chunk is set the answer is null and 0.
    case effGetChunk: {
        *static_cast<void**>(ptr) = p.chunkSize > 0 ? p.chunk : nullptr;
        return p.chunkSize;
    }
    case effSetChunk:
        p.chunkIndex = index;
        // A larger chunk is cut to maxChunk without an error, and effGetChunk then returns the
        // shortened one.
        p.chunkSize = value > Probe::maxChunk ? Probe::maxChunk : static_cast<VstInt32>(value);
        std::memcpy(p.chunk, ptr, static_cast<std::size_t>(p.chunkSize));
        if (s.updatesDisplayOnLoad)
            fx.host(e, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f);
        return 0;
    case effBeginLoadBank:
        return s.refusesBanks ? -1 : 0;
    case effProcessEvents: {
        ++p.processEventsCalls;
        const auto* list = static_cast<const VstEvents*>(ptr);
        // The full number sent, although no more than maxEvents of them are stored or echoed.
        p.eventCount = list->numEvents;
        // Drops echoes not yet sent: of two event lists before one process call, only the second
        // comes back.
        fx.echoCount = 0;
        for (int i = 0; i < list->numEvents && i < Probe::maxEvents; ++i) {
            const VstEvent* event = list->events[i];
            ReceivedEvent& r = p.events[i];
            r = {event->type, event->deltaFrames, event->byteSize, {}, 0};
            if (event->type == kVstMidiType) {
                const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
                std::memcpy(r.midi, midi->midiData, 4);
                // Masks off the channel: 0x93 becomes 0x90, a note-on.
                const std::uint8_t status = r.midi[0] & 0xf0;
                // A note-on with velocity 0 counts as a note-off. The count covers all keys and
                // channels together and stops at 0, so a stray note-off does no harm to later
                // notes.
                if (status == 0x90 && r.midi[2] > 0)
                    ++fx.notesOn;
                else if (status == 0x80 || status == 0x90)
                    fx.notesOn = fx.notesOn > 0 ? fx.notesOn - 1 : 0;
                if (s.echoes) {
                    fx.echo[fx.echoCount] = *midi;
                    fx.echo[fx.echoCount].deltaFrames += s.echoShift;
                    ++fx.echoCount;
                }
            } else if (event->type == kVstSysExType) {
                r.dumpBytes = reinterpret_cast<const VstMidiSysexEvent*>(event)->dumpBytes;
            }
        }
        return 1;
    }
    default:
        return 0;
    }
}

// Works in stages: the plain gain or synth sound is written first, then each enabled setting
// overwrites or alters it, so the order decides what is heard when several are on. Events go back
// to the host last.
void processReplacing(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    Effect& fx = effectOf(e);
    Probe& p = fx.probe;
    const Settings& s = fx.settings;
    ++p.processCalls;
    p.lastFrames = frames;
    // Read atomically: a test in the same process sets it to 0 while another call may be here.
    const VstInt32 faultAt = __atomic_load_n(&fx.probe.settings.faultAtProcessCall, __ATOMIC_RELAXED);
    // Holds from that call on, not just for it: with 3, the third and each later call is affected.
    // Calls of the accumulating process count too.
    if (faultAt > 0 && p.processCalls >= faultAt) {
        if (!__atomic_load_n(&fx.probe.settings.faultHangs, __ATOMIC_ACQUIRE))
            std::abort();
        // Until a test in the same process lets it go (see Settings::faultHangs), then on as any
        // other call.
        while (__atomic_load_n(&fx.probe.settings.faultHangs, __ATOMIC_ACQUIRE))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    p.processLevelInProcess =
        static_cast<VstInt32>(fx.host(e, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0));
    if (const auto* time =
            reinterpret_cast<const VstTimeInfo*>(fx.host(e, audioMasterGetTime, 0, 0, nullptr, 0))) {
        // Copied out, so the probe does not depend on how long the host keeps its record. Once
        // set, timeReceived stays true even if a later call gets null.
        p.timeInProcess = *time;
        p.timeReceived = true;
    }
    // A stored 0.25 gives a gain of 0.5; without parameters the input passes unchanged.
    const float gain = s.numParams > 0 ? liveValue(fx, 0) * 2.0f : 1.0f;
    // Outputs beyond the inputs reuse them in turn: with one input, output 1 takes 1 % 1 = input
    // 0. Without inputs the level shows the held notes, two giving 0.5.
    for (VstInt32 c = 0; c < s.numOutputs; ++c)
        for (VstInt32 i = 0; i < frames; ++i)
            outputs[c][i] =
                s.numInputs > 0 ? inputs[c % s.numInputs][i] * gain : 0.25f * static_cast<float>(fx.notesOn);
    // 0 means off; a NaN compares unequal to 0 and so is written.
    if (s.replacesOutputWith != 0.0f)
        for (VstInt32 c = 0; c < s.numOutputs; ++c)
            std::fill_n(outputs[c], frames, s.replacesOutputWith);
    if (s.overrunsOutput && s.numOutputs > 0)
        outputs[s.numOutputs - 1][frames] = 1.0f;
    // Dividing by 1024 keeps ordinary sizes exact in a float and within range: 512 frames play as
    // 0.5.
    if (s.playsBlockSizes && s.numOutputs >= 2) {
        std::fill_n(outputs[0], frames, static_cast<float>(frames) / 1024.0f);
        std::fill_n(outputs[1], frames, static_cast<float>(p.blockSize) / 1024.0f);
    }
    // Raised before it is played, so the first call after switching on plays 1/1024.
    ++fx.callsSinceOn;
    if (s.playsProcessCount && s.numOutputs >= 2) {
        std::fill_n(outputs[0], frames, static_cast<float>(fx.callsSinceOn) / 1024.0f);
        if (s.numInputs >= 2 && outputs[1] != inputs[1])
            std::copy_n(inputs[1], frames, outputs[1]);
    }
    // With a chunk size of 4, input 1 2 3 4 plays four zeros, and the next four frames play 4 3 2
    // 1. The position carries over between calls, so the host may split a chunk over several of
    // them.
    if (s.reversesChunks && fx.chunkSize > 0) {
        const int channels = std::min<int>(std::min(s.numInputs, s.numOutputs), Effect::chunkChannels);
        for (VstInt32 i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c) {
                const std::size_t at = std::size_t(c * Effect::maxChunk + fx.chunkAt);
                // Read before the output is written, since both may be the same buffer.
                const float in = inputs[c][i];
                outputs[c][i] = fx.chunkOut[at];
                fx.chunkIn[at] = in;
            }
            if (++fx.chunkAt == fx.chunkSize) {
                for (int c = 0; c < channels; ++c)
                    for (int k = 0; k < fx.chunkSize; ++k)
                        fx.chunkOut[std::size_t(c * Effect::maxChunk + k)] =
                            fx.chunkIn[std::size_t(c * Effect::maxChunk + fx.chunkSize - 1 - k)];
                fx.chunkAt = 0;
            }
        }
    }
    // Replaces the audio with silence and writes the logged pairs at the start of the first
    // output; pairs that do not fit the block are dropped. After setParameter(1, 0.5) the block
    // begins 1, 0.5, 0.
    if (s.playsParameterCalls) {
        for (VstInt32 c = 0; c < s.numOutputs; ++c)
            std::memset(outputs[c], 0, sizeof(float) * static_cast<std::size_t>(frames));
        if (s.numOutputs > 0)
            for (int i = 0; i < 2 * fx.parameterCallCount && i < frames; ++i)
                outputs[0][i] = fx.parameterCalls[i];
        fx.parameterCallCount = 0;
    }
    if (fx.echoCount > 0) {
        // One list with room for every echo; a VstEvents declares two pointers and is laid out longer.
        struct
        {
            VstInt32 numEvents;
            VstIntPtr reserved;
            VstEvent* events[Probe::maxEvents];
        } list{};
        list.numEvents = fx.echoCount;
        for (int i = 0; i < fx.echoCount; ++i)
            list.events[i] = reinterpret_cast<VstEvent*>(&fx.echo[i]);
        // The list is on the stack and points into echo, so it is valid only during this call.
        p.echoAnswer = fx.host(e, audioMasterProcessEvents, 0, 0, &list, 0);
        fx.echoCount = 0;
    }
}

// The accumulating call: adds to what the host left in the outputs.
void process(AEffect* e, float** inputs, float** outputs, VstInt32 frames)
{
    // Applies no gain, fault or other special setting, and leaves pending echoes for the next
    // processReplacing.
    Effect& fx = effectOf(e);
    ++fx.probe.processCalls;
    fx.probe.lastFrames = frames;
    for (VstInt32 c = 0; c < fx.settings.numOutputs; ++c)
        for (VstInt32 i = 0; i < frames; ++i)
            outputs[c][i] += fx.settings.numInputs > 0 ? inputs[c % fx.settings.numInputs][i] : 0.0f;
}

void setParameter(AEffect* e, VstInt32 index, float value)
{
    Effect& fx = effectOf(e);
    // Logged before the range check, so calls with an index the effect does not have are played
    // back too. After 64 calls without a process call the rest go unlogged.
    if (fx.settings.playsParameterCalls && fx.parameterCallCount < Effect::maxParameterCalls) {
        fx.parameterCalls[2 * fx.parameterCallCount] = static_cast<float>(index);
        fx.parameterCalls[2 * fx.parameterCallCount + 1] = value;
        ++fx.parameterCallCount;
    }
    if (index >= 0 && index < fx.settings.numParams && index < Probe::maxParams)
        liveValue(fx, index) = value;
}

float getParameter(AEffect* e, VstInt32 index)
{
    Effect& fx = effectOf(e);
    return index >= 0 && index < fx.settings.numParams && index < Probe::maxParams ? liveValue(fx, index)
                                                                                   : 0.0f;
}

} // namespace

AEffect* createEffect(const Settings& settings, HostCallback host)
{
    // Effects live as long as the process: tests read a closed effect's probe.
    static std::vector<std::unique_ptr<Effect>> effects;
    // Held by pointer, so growth of the vector moves the pointers and not the effects whose
    // addresses hosts hold.
    effects.push_back(std::make_unique<Effect>());
    Effect* fx = effects.back().get();
    fx->settings = settings;
    fx->host = host;
    fx->probe.host = host;
    AEffect& r = fx->record;
    r.magic = kEffectMagic;
    r.dispatcher = dispatcher;
    r.process = process;
    r.processReplacing = processReplacing;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    // Taken once: changing the probe's settings later does not alter what the record tells the
    // host.
    r.numPrograms = settings.numPrograms;
    r.numParams = settings.numParams;
    r.numInputs = settings.numInputs;
    r.numOutputs = settings.numOutputs;
    r.flags = settings.flags;
    r.initialDelay = settings.initialDelay;
    r.uniqueID = settings.uniqueID;
    r.version = settings.version;
    r.object = fx;
    r.user = &fx->probe;
    // Fills all the room the probe has, not just the programs and parameters announced, so no slot
    // is left without a name or value.
    for (int program = 0; program < Probe::maxPrograms; ++program) {
        std::snprintf(fx->probe.programNames[program], sizeof fx->probe.programNames[0], "Program %d",
                      program);
        for (int param = 0; param < Probe::maxParams; ++param)
            fx->probe.values[program][param] = settings.initialValue;
    }
    return &r;
}

} // namespace tenvol::testplugins
