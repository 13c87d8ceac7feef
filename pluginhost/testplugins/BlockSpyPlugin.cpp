// A pass-through effect's layout that plays, in place of its input, the frames of each process call
// and the block size it was told: what the host says and does, written into the rendered file.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvBs");
    s.name = "Tenvol Block Spy";
    s.playsBlockSizes = true;
    return createEffect(s, host);
}
