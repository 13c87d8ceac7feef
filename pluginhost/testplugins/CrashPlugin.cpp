// The gain plug-in's layout, aborting its process on the third process call.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvCr");
    s.numParams = 2;
    s.name = "Tenvol Crash";
    s.faultAtProcessCall = 3;
    return createEffect(s, host);
}
