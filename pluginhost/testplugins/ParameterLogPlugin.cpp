// Two channels in and out, three parameters; plays back the parameter calls of each block.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvPl");
    s.numParams = 3;
    s.name = "Tenvol Parameter Log";
    s.playsParameterCalls = true;
    return createEffect(s, host);
}
