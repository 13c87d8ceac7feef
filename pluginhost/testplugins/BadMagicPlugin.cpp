// An entry point whose record lacks the 'VstP' magic.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    AEffect* effect = createEffect(Settings{}, host);
    effect->magic = fourCharacterCode("VstX");
    return effect;
}
