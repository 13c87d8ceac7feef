// The halving plug-in's effect telling 2000 inputs and 2000 outputs, more channels than a host may
// report to the engine (1024): a shared host that hosts it answers its creation with counts the
// engine refuses, after it has made the instance's audio section.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvWd");
    s.numInputs = 2000;
    s.numOutputs = 2000;
    s.numParams = 2;
    s.name = "Tenvol Wide";
    s.initialValue = 0.25f;
    return createEffect(s, host);
}
