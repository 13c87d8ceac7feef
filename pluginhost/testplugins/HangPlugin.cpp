// The gain plug-in's layout, never returning from its third process call.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvHg");
    s.numParams = 2;
    s.name = "Tenvol Hang";
    s.faultAtProcessCall = 3;
    s.faultHangs = true;
    return createEffect(s, host);
}
