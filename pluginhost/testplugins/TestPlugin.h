#pragma once

// The test plug-ins: small VST 2 libraries built from one configurable effect, each library with
// its own settings (testplugins/*.cpp). What the host did to a plug-in and what it answered is
// recorded in a Probe that a test reaches through the record's `user` field: test and plug-in are
// built from this header, so they agree on its layout.

#include "pluginhost/lib/Vst2Interface.h"

#include <cstdint>

namespace tenvol::testplugins {

using namespace pluginhost::vst2;

struct Settings
{
    VstInt32 uniqueID = 0;
    VstInt32 version = 1;
    VstInt32 numInputs = 2;
    VstInt32 numOutputs = 2;
    VstInt32 numParams = 0;
    VstInt32 numPrograms = 0;
    VstInt32 flags = effFlagsCanReplacing;
    VstInt32 category = kPlugCategEffect;
    VstInt32 initialDelay = 0;
    VstInt32 tailSize = 0;
    const char* name = "";
    // effCanDo answers of 1.
    bool receivesMidi = false;
    bool sendsMidi = false;
    bool receivesSysex = false;
    // Sends every MIDI event it receives back, moved by echoShift frames.
    bool echoes = false;
    VstInt32 echoShift = 0;
    // Answers -1 to effBeginLoadBank.
    bool refusesBanks = false;
    // Calls every host callback opcode at effOpen and records the answers.
    bool callsEveryCallback = false;
    // Writes 200 characters wherever it writes text, far past what the interface allows.
    bool overlongText = false;
    // Calls audioMasterUpdateDisplay whenever its program or chunk is set.
    bool updatesDisplayOnLoad = false;
    // At this process call (from 1; 0 never) the plug-in aborts its process, or never returns.
    // A test hosting it in its own process lets a hung call go: faultAtProcessCall set to 0 first,
    // then faultHangs cleared with a release store (the call reads it with acquire).
    VstInt32 faultAtProcessCall = 0;
    bool faultHangs = false;
    // Writes one frame past the end of its last output channel in every process call.
    bool overrunsOutput = false;
    // Plays back, instead of audio, the setParameter calls since the last process call: output
    // channel 0 holds index and value of each in turn (up to half the frames), the rest is zero.
    bool playsParameterCalls = false;
    // The members effShellGetNextPlugin names in turn (ids and names, up to a 0 id), then 0.
    const VstInt32* shellMembers = nullptr;
    const char* const* shellMemberNames = nullptr;
    // The vendor string; null for "Tenvol Tests".
    const char* vendor = nullptr;
    // With effFlagsHasEditor: the editor's size that effEditGetRect tells.
    std::int16_t editorWidth = 0;
    std::int16_t editorHeight = 0;
    // Answers 0 (not taken) to effEditKeyDown and effEditKeyUp.
    bool ignoresKeys = false;
    // Every parameter's value in every program until the host sets one.
    float initialValue = 0.5f;
    // Plays, in place of audio, what the host told and did: output 0 holds the frames of the
    // process call, output 1 the block size effSetBlockSize told last, each divided by 1024.
    bool playsBlockSizes = false;
    // Counts its process calls: output 0 holds, in every frame of a call, the number of calls since
    // it was last switched on (effMainsChanged 1), that call included, divided by 1024; output 1
    // passes input 1 on.
    bool playsProcessCount = false;
    // Works in chunks of the told block size, as a convolution reverb does: the input collects in a
    // chunk, and a full chunk comes out backwards during the next one (a latency of one block).
    bool reversesChunks = false;
    // The dispatcher never returns from this opcode (-1: none), as a plug-in stuck in it.
    VstInt32 hangsAtOpcode = -1;
    // Every output sample is this value instead of what the effect makes, when not 0 (a NaN or an
    // infinity: a broken plug-in).
    float replacesOutputWith = 0.0f;
};

struct CallRecord
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

struct ReceivedEvent
{
    VstInt32 type;
    VstInt32 deltaFrames;
    VstInt32 byteSize;
    std::uint8_t midi[4];
    VstInt32 dumpBytes;
};

struct Probe
{
    static constexpr int maxCalls = 1024;
    static constexpr int maxPrograms = 16;
    static constexpr int maxParams = 8;
    static constexpr int maxChunk = 4096;
    static constexpr int maxEvents = 512;

    // The plug-in's behaviour; a test may change it between calls.
    Settings settings;

    // Dispatcher calls in order (the first maxCalls).
    VstInt32 callCount = 0;
    CallRecord calls[maxCalls] = {};

    // Programs: names and parameter values; the current program's values are the live ones.
    VstInt32 program = 0;
    char programNames[maxPrograms][32] = {};
    float values[maxPrograms][maxParams] = {};

    // The last chunk handed over, and whether it was a bank (index 0) or program (1) chunk.
    VstInt32 chunkIndex = -1;
    VstInt32 chunkSize = 0;
    std::uint8_t chunk[maxChunk] = {};

    // Events of the last effProcessEvents.
    VstInt32 processEventsCalls = 0;
    VstInt32 eventCount = 0;
    ReceivedEvent events[maxEvents] = {};

    // Host answers recorded by callsEveryCallback, by opcode.
    VstIntPtr answers[64] = {};
    char vendor[256] = {};
    char product[256] = {};
    VstInt32 processCalls = 0;
    VstInt32 lastFrames = 0;
    VstInt32 processLevelInProcess = 0;
    // The value of the last effSetBlockSize.
    VstIntPtr blockSize = 0;
    VstTimeInfo timeInProcess = {};
    bool timeReceived = false;
    VstIntPtr echoAnswer = 0;
    // The window effEditOpen handed over.
    VstIntPtr editorWindow = 0;

    // The host's callback, for tests that make the plug-in call back (index: opcode).
    HostCallback host = nullptr;

    // Counts of the calls by opcode.
    int count(VstInt32 opcode) const noexcept
    {
        int n = 0;
        for (int i = 0; i < callCount && i < maxCalls; ++i)
            n += calls[i].opcode == opcode;
        return n;
    }
};

inline Probe& probeOf(AEffect* effect) noexcept
{
    return *static_cast<Probe*>(effect->user);
}

// The record of a new effect with these settings; the library's entry point returns it.
AEffect* createEffect(const Settings& settings, HostCallback host);

} // namespace tenvol::testplugins
