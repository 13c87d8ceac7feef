// The gain plug-in's layout with its gain at a half until the host sets it: it audibly changes what
// passes through it.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvHf");
    s.numParams = 2;
    s.numPrograms = 3;
    s.name = "Tenvol Half";
    s.initialValue = 0.25f; // gain = value × 2
    return createEffect(s, host);
}
