// An effect with a 300 × 200 editor that records what the host does to it; built also under the
// vendor strings that TVT_EDITOR_VENDOR names.
#include "TestPlugin.h"

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    Settings s;
    s.uniqueID = fourCharacterCode("TvEd");
    s.flags |= effFlagsHasEditor;
    s.name = "Tenvol Editor";
    s.editorWidth = 300;
    s.editorHeight = 200;
#ifdef TVT_EDITOR_VENDOR
    s.vendor = TVT_EDITOR_VENDOR;
#endif
    return createEffect(s, host);
}
