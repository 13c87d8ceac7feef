// A shell of three: with no current id it is the shell itself (category 10); with one of its
// three ids it is that sub-plug-in.
#include "TestPlugin.h"

#include <initializer_list>

using namespace tenvol::testplugins;

extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host)
{
    static constexpr VstInt32 members[] = {fourCharacterCode("TvS1"), fourCharacterCode("TvS2"),
                                           fourCharacterCode("TvS3"), 0};
    static constexpr const char* names[] = {"Shell One", "Shell Two", "Shell Three"};
    const auto id = static_cast<VstInt32>(host(nullptr, audioMasterCurrentId, 0, 0, nullptr, 0.0f));
    Settings s;
    s.shellMembers = members;
    s.shellMemberNames = names;
    s.uniqueID = fourCharacterCode("TvSh");
    s.name = "Tenvol Shell";
    s.category = kPlugCategShell;
    for (const VstInt32 sub :
         {fourCharacterCode("TvS1"), fourCharacterCode("TvS2"), fourCharacterCode("TvS3")})
        if (id == sub) {
            s.uniqueID = sub;
            s.category = kPlugCategEffect;
            s.name = "Tenvol Shell Member";
        }
    if (id != 0 && s.category == kPlugCategShell)
        return nullptr;
    return createEffect(s, host);
}
