/*
 * Fixes the memory layout and the numbers through which the host and a plug-in library talk, with
 * no runtime code of its own. The host calls the library's EntryPoint with a HostCallback and gets
 * an AEffect back; from then on host requests go through its dispatcher with an eff opcode, and
 * plug-in requests come back through the callback with an audioMaster opcode. What index, value,
 * ptr and opt carry depends on the opcode, so the compiler cannot check a call against its record.
 * The static_asserts at the end stop the build when an edit moves a size or offset they watch.
 */
#pragma once

// The VST 2 plug-in interface as this host uses it: the records, opcodes and flags that cross the
// boundary between the host and a plug-in library, under the interface's own names and numbers.
// Every record keeps the interface's field order and the natural alignment of the build's word
// size (the 32-bit host program builds the same header for 32-bit plug-ins); the sizes are held
// below for both word sizes.

#include <cstddef>
#include <cstdint>

namespace pluginhost::vst2 {

// Declared ahead because the function types below take an AEffect*, and AEffect in turn has
// members of those types.
struct AEffect;

using VstIntPtr = std::intptr_t;
using VstInt32 = std::int32_t;

using HostCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                   void* ptr, float opt);
using DispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                     void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, VstInt32 index, float value);
using GetParameterProc = float (*)(AEffect* effect, VstInt32 index);
// The library's entry point, "VSTPluginMain" or "main".
using EntryPoint = AEffect* (*)(HostCallback callback);

// Four-character codes as big-endian integers ('VstP' = 0x56737450).
constexpr VstInt32 fourCharacterCode(const char (&code)[5]) noexcept
{
    // Going through unsigned char keeps a character above 0x7f from being sign-extended over the
    // higher bytes, and shifting unsigned values keeps the top byte out of a signed overflow. The
    // array's fifth element, the terminator, is not used.
    return static_cast<VstInt32>((static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
                                 static_cast<std::uint32_t>(static_cast<unsigned char>(code[3])));
}

// instantiate() turns down a record whose magic differs from this.
constexpr VstInt32 kEffectMagic = fourCharacterCode("VstP");

// The plug-in creates this record and the host hands its address back as the first argument of
// each call. On a 64-bit build the compiler puts four padding bytes after magic and after flags,
// which brings resvd1 to offset 64; a 32-bit build has no such gaps and has it at 40.
struct AEffect
{
    VstInt32 magic;
    DispatcherProc dispatcher;
    ProcessProc process; // the accumulating call; deprecated but still the fallback
    SetParameterProc setParameter;
    GetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;
    VstIntPtr resvd1; // the host's own: the owning instance
    VstIntPtr resvd2;
    // In frames; process() adds it to the tail length before it reports silence.
    VstInt32 initialDelay;
    VstInt32 realQualities;
    VstInt32 offQualities;
    float ioRatio;
    void* object;
    void* user;
    VstInt32 uniqueID;
    VstInt32 version;
    // Overwrites the outputs, whereas process adds to them. The host calls it when
    // effFlagsCanReplacing is set.
    ProcessProc processReplacing;
    ProcessDoubleProc processDoubleReplacing;
    char future[56];
};

// AEffect flags.
enum : VstInt32 {
    effFlagsHasEditor = 1,
    effFlagsCanReplacing = 0x10,
    effFlagsProgramChunks = 0x20,
    effFlagsIsSynth = 0x100,
    // Decides between silent and tail when effGetTailSize answers 0.
    effFlagsNoSoundInStop = 0x200,
};

// Dispatcher opcodes.
enum : VstInt32 {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    // The rate travels in opt as a float, while effSetBlockSize takes its size in value.
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    // A value of 1 resumes the plug-in and 0 suspends it.
    effMainsChanged = 12,
    // ptr is the address of an ERect pointer, which the plug-in sets to a record of its own.
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetInputProperties = 33,
    effGetOutputProperties = 34,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetTailSize = 52,
    effIdle = 53,
    effGetParameterProperties = 56,
    effGetVstVersion = 58,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effBeginLoadBank = 75,
};

// Host callback opcodes.
enum : VstInt32 {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterNeedIdle = 14,
    // The width comes in index and the height in value.
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetInputLatency = 18,
    audioMasterGetOutputLatency = 19,
    audioMasterGetCurrentProcessLevel = 23,
    audioMasterGetAutomationState = 24,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterGetDirectory = 41,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// Answers of audioMasterGetCurrentProcessLevel.
enum : VstInt32 {
    kVstProcessLevelUser = 1,
    kVstProcessLevelRealtime = 2,
    kVstProcessLevelOffline = 4,
};

constexpr VstInt32 kVstLangEnglish = 1;

// effGetPlugCategory answers.
enum : VstInt32 {
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2,
    kPlugCategShell = 10,
    kPlugCategGenerator = 11,
};

// Event types.
enum : VstInt32 {
    kVstMidiType = 1,
    kVstSysExType = 6,
};

// The common head of the event records. Lists hold pointers to this type, and a reader checks type
// before casting to VstMidiEvent or VstMidiSysexEvent, so the first four fields must stay the same
// in all three.
struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

// numEvents gives the real number of pointers, not the declared array length. The host's own,
// longer list is handed over as this type, so its fields must line up with these.
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2]; // the interface's declared length; real lists are longer
};

struct VstMidiEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// byteSize is the size of this record, while dumpBytes counts the bytes behind sysexDump. The
// record holds a pointer and not a copy, so the bytes must outlive the call that passes it.
struct VstMidiSysexEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 dumpBytes;
    VstIntPtr resvd1;
    char* sysexDump;
    VstIntPtr resvd2;
};

// A field counts only when its validity bit is set in flags. Eight doubles and six 32-bit fields
// make 64 + 24 = 88 bytes on both word sizes.
struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// VstTimeInfo flags.
enum : VstInt32 {
    kVstTransportChanged = 1,
    kVstTransportPlaying = 2,
    kVstTransportCycleActive = 4,
    kVstTransportRecording = 8,
    kVstAutomationWriting = 0x40,
    kVstAutomationReading = 0x80,
    kVstNanosValid = 0x100,
    kVstPpqPosValid = 0x200,
    kVstTempoValid = 0x400,
    kVstBarsValid = 0x800,
    kVstCyclePosValid = 0x1000,
    kVstTimeSigValid = 0x2000,
};

struct VstPinProperties
{
    char label[64];
    VstInt32 flags;
    VstInt32 arrangementType;
    char shortLabel[8];
    char future[48];
};

constexpr VstInt32 kVstPinIsStereo = 2;

struct VstParameterProperties
{
    float stepFloat;
    float smallStepFloat;
    float largeStepFloat;
    char label[64];
    VstInt32 flags;
    VstInt32 minInteger;
    VstInt32 maxInteger;
    VstInt32 stepInteger;
    VstInt32 largeStepInteger;
    char shortLabel[8];
    std::int16_t displayIndex;
    std::int16_t category;
    std::int16_t numParametersInCategory;
    std::int16_t reserved;
    // May be filled to its last byte without a terminator, so it has to be copied with room for
    // one.
    char categoryLabel[24];
    char future[16];
};

// VstParameterProperties flags.
enum : VstInt32 {
    kVstParameterIsSwitch = 1,
    kVstParameterUsesIntegerMinMax = 2,
    kVstParameterSupportsDisplayIndex = 0x10,
    kVstParameterSupportsDisplayCategory = 0x20,
};

// Goes both ways: the host fills in the program and key, and the plug-in writes keyName.
struct MidiKeyName
{
    VstInt32 thisProgramIndex;
    VstInt32 thisKeyNumber;
    char keyName[64];
    VstInt32 reserved;
    VstInt32 flags;
};

struct ERect
{
    std::int16_t top;
    std::int16_t left;
    std::int16_t bottom;
    std::int16_t right;
};

struct VstPatchChunkInfo
{
    VstInt32 version;
    VstInt32 pluginUniqueID;
    VstInt32 pluginVersion;
    VstInt32 numElements;
    char future[48];
};

// The interface's sizes, which plug-ins compiled elsewhere rely on.
constexpr bool wide = sizeof(void*) == 8;
static_assert(sizeof(VstMidiEvent) == 32);
static_assert(sizeof(VstMidiSysexEvent) == (wide ? 48 : 32));
static_assert(sizeof(MidiKeyName) == 80);
static_assert(sizeof(VstEvent) == 32);
static_assert(sizeof(VstEvents) == (wide ? 32 : 16));
static_assert(sizeof(VstTimeInfo) == 88);
static_assert(sizeof(VstPinProperties) == 128);
static_assert(sizeof(VstParameterProperties) == 152);
static_assert(sizeof(ERect) == 8);
static_assert(sizeof(VstPatchChunkInfo) == 64);
static_assert(offsetof(AEffect, resvd1) == (wide ? 64 : 40));
static_assert(offsetof(AEffect, uniqueID) == (wide ? 112 : 72));
static_assert(offsetof(AEffect, processReplacing) == (wide ? 120 : 80));
// On a 64-bit build future starts at 136, and 136 + 56 = 192; on a 32-bit build it starts at 88,
// and 88 + 56 = 144.
static_assert(sizeof(AEffect) == (wide ? 192 : 144));
static_assert(offsetof(VstMidiSysexEvent, sysexDump) == (wide ? 32 : 24));

} // namespace pluginhost::vst2
