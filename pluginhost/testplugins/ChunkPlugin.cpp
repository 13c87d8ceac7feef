// Keeps its state as an opaque chunk; exports only "main".
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* chunkPluginMain(HostCallback host) __asm__("main");

AEffect* chunkPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvCh");
    s.numParams = 1;
    s.numPrograms = 1;
    s.flags = effFlagsCanReplacing | effFlagsProgramChunks;
    s.name = "Tenvol Chunk";
    return createEffect(s, host);
}
