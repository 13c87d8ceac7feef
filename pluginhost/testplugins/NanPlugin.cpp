// The gain plug-in's layout, every output sample of every process call a NaN.
#include "TestPlugin.h"

#include <limits>

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvNn");
    s.numParams = 2;
    s.name = "Tenvol NaN";
    s.replacesOutputWith = std::numeric_limits<float>::quiet_NaN();
    return createEffect(s, host);
}
