// An effect that, as convolution reverbs do, works in chunks of the block size it was told: each
// chunk comes out backwards one block later, so its output depends on the size it heard.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvCr");
    s.name = "Tenvol Chunk Reverse";
    s.reversesChunks = true;
    return createEffect(s, host);
}
