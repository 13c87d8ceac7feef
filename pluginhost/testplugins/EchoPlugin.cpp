// A synth that receives MIDI and system-exclusive messages and sends every MIDI event back.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvEc");
    s.numInputs = 0;
    s.numOutputs = 2;
    s.flags = effFlagsCanReplacing | effFlagsIsSynth;
    s.category = kPlugCategSynth;
    s.receivesMidi = true;
    s.sendsMidi = true;
    s.receivesSysex = true;
    s.echoes = true;
    s.name = "Tenvol Echo";
    return createEffect(s, host);
}
