// Calls every host callback when opened and records the answers.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvCb");
    s.numParams = 1;
    s.numPrograms = 1;
    s.callsEveryCallback = true;
    s.name = "Tenvol Callbacks";
    return createEffect(s, host);
}
