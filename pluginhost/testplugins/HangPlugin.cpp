// The gain plug-in's layout, never returning from its third process call; built with
// TVT_HANG_OPCODE, never returning from that dispatcher call instead (effOpen, effMainsChanged).
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvHg");
    s.numParams = 2;
    s.name = "Tenvol Hang";
#ifdef TVT_HANG_OPCODE
    s.hangsAtOpcode = TVT_HANG_OPCODE;
#else
    s.faultAtProcessCall = 3;
    s.faultHangs = true;
#endif
    return createEffect(s, host);
}
