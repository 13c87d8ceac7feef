// The gain plug-in's layout, writing one frame past its last output channel in every block.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvOv");
    s.numParams = 2;
    s.name = "Tenvol Overrun";
    s.overrunsOutput = true;
    return createEffect(s, host);
}
