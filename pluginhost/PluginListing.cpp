// "list", "info" and "info-file", and the printers the tester shares.
#include "pluginhost/PluginHostActions.h"
#include "pluginhost/PluginPrinters.h"

#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/Vst2Interface.h"
#include "pluginhost/lib/Vst2PluginInstance.h"

#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace pluginhost {

using base::core::String;
using base::core::StringBuilder;

namespace {

// Walks a folder tree for plug-in libraries, prints one library's metadata, and turns the host's
// replies and notifications into text lines. forEachPluginLibrary recurses through walk, which
// hands each matching path to a callback; listPlugins prints those paths. printPluginInfo creates
// an instance, asks whether it is a shell, and sends either the instance itself or each shell
// member through printPluginMetaData, then ends the process with a status instead of returning.
// The printers write to the stream they are given, and the larger ones are built from the smaller.
const base::core::FileSystem& files()
{
    return base::core::LocalFileSystem::instance();
}

void writeLine(base::core::OutputStream& out, const char* text)
{
    out.writeLine(String::fromUtf8(text));
}

// The label is written as it stands, with no separator added: "Name:" with "Synth" gives
// "Name:Synth", so a caller that wants a space puts it in the label.
void writeLine(base::core::OutputStream& out, const char* label, const String& value)
{
    StringBuilder line(label);
    line << value;
    out.writeLine(line);
}

void writeLine(base::core::OutputStream& out, const char* label, std::int32_t value)
{
    StringBuilder line(label);
    line.appendInt(value);
    out.writeLine(line);
}

void writeDoubleLine(base::core::OutputStream& out, const char* label, double value)
{
    StringBuilder line(label);
    line.appendDouble(value);
    out.writeLine(line);
}

const char* yesNo(bool value)
{
    return value ? "yes" : "no";
}

// Asked in this order; the first the plug-in supports is the one printed.
const char* deviceTypeName(PluginInstance& instance)
{
    constexpr std::pair<std::int32_t, const char*> order[] = {
        {PluginInstance::noteToAudio, "note_to_audio"},
        {PluginInstance::audioToAudio, "audio_to_audio"},
        {PluginInstance::noteToNote, "note_to_note"},
        {PluginInstance::audioToNote, "audio_to_note"},
    };
    for (const auto& [type, name] : order)
        if (instance.supportsDeviceType(type))
            return name;
    // Reached when the plug-in supports none of the four types, so the DeviceTypes line always has
    // a value.
    return "audio_to_audio";
}

// Sends an opcode straight to the VST2 effect, with index, value and float argument all zero. An
// instance of another kind, or one without an effect, answers 0, which callers can't tell from a
// real 0.
vst2::VstIntPtr dispatch(PluginInstance& instance, vst2::VstInt32 opcode, void* ptr = nullptr)
{
    auto* vst = dynamic_cast<Vst2PluginInstance*>(&instance);
    vst2::AEffect* effect = vst ? vst->effect() : nullptr;
    return effect ? effect->dispatcher(effect, opcode, 0, 0, ptr, 0.0f) : 0;
}

// A folder's identity, to tell a folder met again through a link.
using FolderId = std::pair<std::uint64_t, std::uint64_t>;

bool folderId(const String& path, FolderId& id)
{
    struct stat status
    {
    };
    // stat follows links, so a link to a folder yields the identity of the folder it points to.
    // That is what lets walk recognise a loop.
    if (::stat(files().toNativePath(path).toUtf8().c_str(), &status) != 0)
        return false;
    // Both numbers are needed, because inode numbers are unique only within one device.
    id = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
}

// ancestors holds the folders from the starting path down to the current one, not every folder
// seen so far. Two sibling links to one folder are therefore both walked, and its libraries
// visited twice, while a link back to a parent is stopped.
void walk(const String& path, std::vector<FolderId>& ancestors,
          const std::function<void(const String&)>& visit)
{
    // The folder test comes first, so a folder named "Synth.so" is walked and not reported as a
    // library.
    if (files().isDirectory(path)) {
        FolderId id;
        if (!folderId(path, id))
            return;
        // With /a/b/up linking to /a, the walk of "up" finds the identity of /a already on the
        // stack and returns before listing it again.
        for (const FolderId& ancestor : ancestors)
            if (ancestor == id)
                return;
        ancestors.push_back(id);
        for (const String& entry : files().listDirectoryPaths(path))
            walk(entry, ancestors, visit);
        // Undoes the push above, so that the next sibling sees only its own ancestors.
        ancestors.pop_back();
    } else if (isPluginLibraryFile(path)) {
        visit(path);
    }
}

// Instance ids of "info": the plain or shell instance is 1, a shell's members 2, 3, ...
std::int32_t nextInstanceId()
{
    // Starts at 1 and is never reset, so ids stay distinct for the whole process even after an
    // instance is removed.
    static std::int32_t next = 1;
    return next++;
}

// Larger than the 256 bytes a shell may write a name into, so that one that writes more stays
// inside; the last byte is forced to 0 after every call.
constexpr std::size_t shellNameBufferSize = 1024;

} // namespace

bool isPluginLibraryFile(const String& path)
{
    const std::string name = base::core::fileName(path).toUtf8();
    // The length is checked first because size() - 3 would wrap around for a shorter name and
    // compare would throw. For "Synth.so" the size is 8 and the comparison starts at 5.
    return name.size() >= 3 && name.compare(name.size() - 3, 3, ".so") == 0;
}

void forEachPluginLibrary(const String& path, const std::function<void(const String&)>& visit)
{
    std::vector<FolderId> ancestors;
    walk(path, ancestors, visit);
}

void listPlugins(const String& path)
{
    forEachPluginLibrary(path, [](const String& library) {
        base::core::standardOutput->writeLine(files().toNativePath(library));
    });
}

bool printPluginMetaData(PluginInstance& instance, base::core::OutputStream& out, const String* subPluginName)
{
    // Each value is fetched before its line is written, so a query that throws leaves whole lines
    // behind and no label without a value.
    try {
        writeLine(out, "PLUGIN:");
        writeLine(out, "Vendor:", instance.getVendor());
        // A shell member is printed under the name the shell gave during enumeration; otherwise
        // the instance is asked for its own.
        writeLine(out, "Name:", subPluginName ? *subPluginName : instance.getName());
        writeLine(out, "Identifier:", instance.getIdentifier());
        writeLine(out, "Version:", static_cast<std::int32_t>(dispatch(instance, vst2::effGetVendorVersion)));
        writeLine(out, "Category:", instance.getCategory());
        writeLine(out, "HasAudioInput:", String::fromUtf8(yesNo(instance.hasAudioInput())));
        writeLine(out, "HasNoteInput:", String::fromUtf8(yesNo(instance.hasNoteInput())));
        writeLine(out, "HasAudioOutput:", String::fromUtf8(yesNo(instance.hasAudioOutput())));
        writeLine(out, "HasNoteOutput:", String::fromUtf8(yesNo(instance.hasNoteOutput())));
        writeLine(out, "AudioInChannelCount:", instance.getAudioInputCount());
        writeLine(out, "AudioOutChannelCount:", instance.getAudioOutputCount());
        writeLine(out, "DeviceTypes:", String::fromUtf8(deviceTypeName(instance)));
        return true;
    } catch (...) {
        return false;
    }
}

// The path is only for the heading; nativePath is what the host loads. The process ends with 0
// after a complete shell listing or a complete plain block, 1 when the plain block failed, -1 for
// a PluginException and -2 for anything else thrown.
void printPluginInfo(const String& path, const String& nativePath, base::core::OutputStream& out)
{
    try {
        StringBuilder heading("Printing plug-in meta data for ");
        heading << path << " ...\n";
        out.writeLine(heading);
        auto host = base::core::SmartPtr<PluginHost>::fromNew(new PluginHost(44100, 256));
        const std::int32_t id = nextInstanceId();
        base::core::SmartPtr<PluginInstance> instance = host->createVst2Instance(id, nativePath, 0);
        if (dispatch(*instance, vst2::effGetPlugCategory) == vst2::kPlugCategShell) {
            writeLine(out, "PLUG-IN SHELL\n");
            std::array<char, shellNameBufferSize> name{};
            for (;;) {
                // Each call moves the shell on to its next member, writes the name into the buffer
                // and returns the member's id; 0 means there are no more. The shell instance must
                // stay open until then, because it keeps the position.
                const auto memberId =
                    static_cast<std::int32_t>(dispatch(*instance, vst2::effShellGetNextPlugin, name.data()));
                name.back() = 0;
                if (memberId == 0)
                    break;
                const std::int32_t memberInstanceId = nextInstanceId();
                // The same library is loaded again with the member's id in place of the 0 used for
                // the shell itself, which selects the plug-in inside it.
                base::core::SmartPtr<PluginInstance> member =
                    host->createVst2Instance(memberInstanceId, nativePath, memberId);
                const String memberName = String::fromUtf8(name.data());
                printPluginMetaData(*member, out, &memberName);
                writeLine(out, "");
                // Each member is closed and removed before the next is asked for, so only the
                // shell and one member exist at a time.
                member->close();
                host->removeInstance(memberInstanceId);
            }
            instance->close();
            host->removeInstance(id);
            // The plain path below relies on this call not returning, since the instance is
            // already closed and removed here.
            endProcessAtOnce(0);
        }
        const bool printed = printPluginMetaData(*instance, out, nullptr);
        instance->close();
        host->removeInstance(id);
        endProcessAtOnce(printed ? 0 : 1);
    } catch (const PluginException& e) {
        writeLine(out, "Exception Thrown:", e.getMessage());
        endProcessAtOnce(-1);
    } catch (...) {
        writeLine(out, "Unknown exception thrown.");
        endProcessAtOnce(-2);
    }
}

void printParameterInfo(const ParameterInfo& info, base::core::OutputStream& out)
{
    writeLine(out, "Name: ", info.name);
    writeLine(out, "Short Name: ", info.shortName);
    writeLine(out, "Unit: ", info.unit);
    writeDoubleLine(out, "Value: ", info.value);
    writeLine(out, "Category: ", info.category);
    if (info.usesIntegerRange) {
        StringBuilder line("Is integer with range: ");
        line.appendInt(info.minimum);
        line << " ... ";
        line.appendInt(info.maximum);
        out.writeLine(line);
    }
    if (info.isSwitch)
        writeLine(out, "Is boolean");
}

// The parameters come first and without a heading, because the caller has printed one where it
// wants it; only the programs get theirs here.
void printPrograms(const PluginInstanceState& state, base::core::OutputStream& out)
{
    for (const auto& parameter : state.parameters)
        printParameterInfo(*parameter, out);
    writeLine(out, "\nPrograms:");
    for (const auto& program : state.programs)
        out.writeLine(program->name());
}

void printCreatePluginInstanceReply(const CreatePluginInstanceReply& reply, base::core::OutputStream& out)
{
    writeLine(out, "Create plugin instance reply");
    writeLine(out, "Instance id: ", reply.instanceId());
    writeLine(out, "Audio in channels: ", reply.inputCount());
    writeLine(out, "Audio out channels: ", reply.outputCount());
    writeLine(out, "Has GUI: ", String::fromUtf8(reply.hasEditor() ? "true" : "false"));
    writeLine(out, "\nParameters:");
    // A reply may carry no state. The output then ends at the "Parameters:" heading, with no
    // "Programs:" line.
    if (reply.state())
        printPrograms(*reply.state(), out);
}

void printNotificationHeader(const PluginHostNotification& notification, base::core::OutputStream& out)
{
    writeLine(out, "PluginHostNotification for instance = ", notification.instanceId());
}

void printUpdateParameterNotification(const UpdateParameterNotification& notification,
                                      base::core::OutputStream& out)
{
    printNotificationHeader(notification, out);
    writeDoubleLine(out, "value: ", notification.value());
}

void printUpdateParameterDisplayNotification(const UpdateParameterDisplayNotification& notification,
                                             base::core::OutputStream& out)
{
    printNotificationHeader(notification, out);
    writeLine(out, "display: ", notification.display());
}

void printBeginOrEndEditParameterNotification(const BeginOrEndEditParameterNotification& notification,
                                              base::core::OutputStream& out)
{
    printNotificationHeader(notification, out);
    // The parameter index follows the chosen label on the same line, as in "Begin Edit Parameter
    // 3".
    writeLine(out, notification.begin() ? "Begin Edit Parameter " : "End Edit Parameter ",
              notification.parameterIndex());
}

} // namespace pluginhost
