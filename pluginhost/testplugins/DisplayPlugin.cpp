// The gain plug-in's layout with three programs, asking the host to update its display whenever
// its program or chunk is set.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvDs");
    s.numParams = 2;
    s.numPrograms = 3;
    s.name = "Tenvol Display";
    s.updatesDisplayOnLoad = true;
    return createEffect(s, host);
}
