// A pass-through effect's layout that plays, on its left output, how many process calls it has had
// since it was last switched on: whether, and from when, the host called it, written into the
// rendered file.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvPc");
    s.name = "Tenvol Process Counter";
    s.playsProcessCount = true;
    return createEffect(s, host);
}
