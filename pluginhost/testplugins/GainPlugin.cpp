// Two channels in and out, two parameters (the first a gain of 0 to 2), three programs.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvGn");
    s.numParams = 2;
    s.numPrograms = 3;
    s.name = "Tenvol Gain";
    return createEffect(s, host);
}
