#include "pluginhost/lib/PluginEditorWindow.h"

#include "pluginhost/lib/PluginHost.h"

namespace pluginhost {

std::int32_t vstVirtualKey(std::uint32_t windowsKey) noexcept
{
    if (windowsKey >= 96 && windowsKey <= 111) // the numeric keypad's digits and operators
        return std::int32_t(windowsKey) - 96 + 24;
    if (windowsKey >= 112 && windowsKey <= 123) // F1 to F12
        return std::int32_t(windowsKey) - 112 + 40;
    if (windowsKey >= 34 && windowsKey <= 40) // Page Down, End, Home and the arrows
        return std::int32_t(windowsKey) - 34 + 8;
    switch (windowsKey) {
    case 8:
        return 1; // back space
    case 9:
        return 2; // tab
    case 12:
        return 3; // clear
    case 13:
        return 4; // return
    case 19:
        return 5; // pause
    case 27:
        return 6; // escape
    case 32:
        return 7; // space
    case 41:
        return 17; // select
    case 42:
        return 18; // print
    case 44:
        return 20; // snapshot
    case 45:
        return 21; // insert
    case 46:
        return 22; // delete
    case 47:
        return 23; // help
    case 144:
        return 52; // num lock
    case 145:
        return 53; // scroll lock
    case 16:
        return 54; // shift
    case 17:
        return 55; // control
    case 18:
        return 56; // alt
    default:
        return 0; // Page Up among them
    }
}

void PluginWindowClosedAction::run()
{
    PluginInstance* instance = host_.findInstanceByEditorWindow(window_);
    if (!instance)
        return;
    instance->closeEditor();
    host_.notifyPluginWindowClosed(*instance);
}

} // namespace pluginhost
