/*
 * Takes a snapshot of a plug-in instance and carries it over a byte stream. `fromInstance`
 * questions the live instance, `write` puts the result on the stream, and `read` builds an equal
 * object at the other end without needing an instance. The stream holds bare values with no tags
 * or lengths to resynchronise on, so each `read` must take exactly what its `write` puts out, in
 * the same order. List sizes pass through `wire::readCount` before a list is filled.
 */
#include "pluginhost/lib/PluginInstanceState.h"

#include "pluginhost/lib/PluginInstance.h"
#include "pluginhost/lib/WireFormat.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"
#include "base/core/UTF8Encoding.h"

namespace pluginhost {

using base::core::SmartPtr;
using base::core::String;

// The limit itself is accepted and a negative count is taken as an empty list. With a limit of
// 1024, 1024 passes, 1025 throws an IOException naming `what`, and -1 gives 0.
std::int32_t wire::readCount(base::core::InputStream& in, std::int32_t limit, const char* what)
{
    const std::int32_t count = readInt32(in);
    if (count > limit) {
        base::core::StringBuilder message("Invalid ");
        message << what << " count in plug-in host message: ";
        message.appendInt(count);
        throw base::core::IOException(message.toString());
    }
    return count < 0 ? 0 : count;
}

SmartPtr<Program> Program::read(base::core::InputStream& in)
{
    return SmartPtr<Program>::fromNew(new Program(in.readString()));
}

SmartPtr<ParameterInfo> ParameterInfo::fromInstance(PluginInstance& instance, std::int32_t index)
{
    auto info = SmartPtr<ParameterInfo>::fromNew(new ParameterInfo());
    info->name = instance.parameterNameString(index);
    info->unit = instance.parameterLabelString(index);
    info->value = instance.getParameter(index);
    info->display = instance.parameterDisplayString(index);
    // The properties come back through an out-parameter, so the fields below are copies of what
    // the instance left in this local.
    ParameterProperties properties;
    instance.getParameterProperties(index, properties);
    info->canBeAutomated = properties.canBeAutomated;
    info->displayIndex = properties.displayIndex;
    info->usesIntegerRange = properties.usesIntegerRange;
    info->isSwitch = properties.isSwitch;
    info->minimum = properties.minimum;
    info->maximum = properties.maximum;
    info->category = properties.category;
    info->shortName = properties.shortName;
    return info;
}

// Follows the wire order, which is neither the order of the fields in the class nor that of
// `fromInstance`: the short name comes second here. Swapping two neighbouring strings would still
// read without an error and only mix up the values.
SmartPtr<ParameterInfo> ParameterInfo::read(base::core::InputStream& in)
{
    auto info = SmartPtr<ParameterInfo>::fromNew(new ParameterInfo());
    info->name = in.readString();
    info->shortName = in.readString();
    info->display = in.readString();
    info->unit = in.readString();
    info->category = in.readString();
    info->value = wire::readFloat(in);
    info->displayIndex = wire::readInt32(in);
    info->canBeAutomated = wire::readBool(in);
    info->isSwitch = wire::readBool(in);
    info->usesIntegerRange = wire::readBool(in);
    info->minimum = wire::readInt32(in);
    info->maximum = wire::readInt32(in);
    return info;
}

// Any field added or moved here needs the same change in `read`, or everything after it on the
// stream is misread.
void ParameterInfo::write(base::core::OutputStream& out) const
{
    out.writeString(name);
    out.writeString(shortName);
    out.writeString(display);
    out.writeString(unit);
    out.writeString(category);
    wire::writeFloat(out, value);
    wire::writeInt32(out, displayIndex);
    wire::writeBool(out, canBeAutomated);
    wire::writeBool(out, isSwitch);
    wire::writeBool(out, usesIntegerRange);
    wire::writeInt32(out, minimum);
    wire::writeInt32(out, maximum);
}

namespace {

// Adds one entry to each vector per channel, so index i means the same channel in both. It appends
// without clearing, so callers pass empty vectors.
void readChannels(base::core::InputStream& in, std::vector<String>& names, std::vector<bool>& stereo)
{
    const std::int32_t count = wire::readCount(in, PluginInstanceState::maxChannels, "channel");
    for (std::int32_t i = 0; i < count; ++i) {
        names.push_back(in.readString());
        stereo.push_back(wire::readBool(in));
    }
}

void writeChannels(base::core::OutputStream& out, const std::vector<String>& names,
                   const std::vector<bool>& stereo)
{
    wire::writeInt32(out, std::int32_t(names.size()));
    for (std::size_t i = 0; i < names.size(); ++i) {
        out.writeString(names[i]);
        // The names decide how many channels are sent. The size test comes first so that a shorter
        // `stereo` is not read past its end: three names with one true flag go out as true, false,
        // false.
        wire::writeBool(out, i < stereo.size() && stereo[i]);
    }
}

} // namespace

SmartPtr<PluginInstanceState> PluginInstanceState::fromInstance(PluginInstance& instance)
{
    // A named local, so it lasts until the return and covers every question below. It has to come
    // before the first of them.
    SuppressedNotifications suppressed(instance);
    auto state = SmartPtr<PluginInstanceState>::fromNew(new PluginInstanceState());
    // In these loops the count is asked once, before the first item, and names and stereo flags
    // are added in pairs to keep their indices aligned.
    for (std::int32_t i = 0, n = instance.getAudioInputCount(); i < n; ++i) {
        state->inputNames.push_back(instance.getInputName(i));
        state->inputStereo.push_back(instance.isInputStereo(i));
    }
    for (std::int32_t i = 0, n = instance.getAudioOutputCount(); i < n; ++i) {
        state->outputNames.push_back(instance.getOutputName(i));
        state->outputStereo.push_back(instance.isOutputStereo(i));
    }
    for (std::int32_t i = 0, n = instance.getParameterCount(); i < n; ++i)
        state->parameters.push_back(ParameterInfo::fromInstance(instance, i));
    for (std::int32_t i = 0, n = instance.getProgramCount(); i < n; ++i)
        state->programs.push_back(SmartPtr<Program>::fromNew(new Program(instance.programNameString(i))));

    // Key names count only when the plug-in names every key; the first key it leaves out ends the
    // asking.
    state->hasKeyNames = true;
    // Asked once, so all key names belong to the same program.
    const std::int32_t program = instance.getCurrentProgram();
    for (std::int32_t key = 0; key < keyCount; ++key) {
        std::array<char, PluginInstance::keyNameSize> name{};
        if (!instance.getMidiKeyName(program, key, name)) {
            state->hasKeyNames = false;
            break;
        }
        // Ends the text inside the buffer even when the plug-in filled every byte, since the
        // conversion below is given no length.
        name.back() = 0;
        state->keyNames[std::size_t(key)] = String::fromUtf8(name.data());
    }
    // Drops the names gathered before the gap. If keys 0 to 59 have names and key 60 has none, the
    // loop stops at 60 and those 60 names are cleared.
    if (!state->hasKeyNames)
        state->keyNames = {};

    state->latency = instance.getLatency();
    state->supportsMpe = instance.supportsMpe();
    state->sendsMidi = instance.hasNoteOutput();
    return state;
}

// Mirrors `write` step by step. An exception from any step leaves the function, so a caller gets a
// complete state or none.
SmartPtr<PluginInstanceState> PluginInstanceState::read(base::core::InputStream& in)
{
    auto state = SmartPtr<PluginInstanceState>::fromNew(new PluginInstanceState());
    readChannels(in, state->inputNames, state->inputStereo);
    readChannels(in, state->outputNames, state->outputStereo);
    const std::int32_t parameters = wire::readCount(in, maxParameters, "parameter");
    for (std::int32_t i = 0; i < parameters; ++i)
        state->parameters.push_back(ParameterInfo::read(in));
    const std::int32_t programs = wire::readCount(in, maxPrograms, "program");
    for (std::int32_t i = 0; i < programs; ++i)
        state->programs.push_back(Program::read(in));
    // No count goes with the key names: the flag alone says whether `keyCount` strings follow, so
    // both ends must agree on that constant. When it is false the names stay empty and the latency
    // comes next.
    state->hasKeyNames = wire::readBool(in);
    if (state->hasKeyNames)
        for (String& name : state->keyNames)
            name = in.readString();
    state->latency = wire::readInt32(in);
    state->supportsMpe = wire::readBool(in);
    state->sendsMidi = wire::readBool(in);
    return state;
}

// Each list goes out as its size followed by its items, because the reader has no other way to
// know where a list ends.
void PluginInstanceState::write(base::core::OutputStream& out) const
{
    writeChannels(out, inputNames, inputStereo);
    writeChannels(out, outputNames, outputStereo);
    wire::writeInt32(out, std::int32_t(parameters.size()));
    for (const auto& parameter : parameters)
        parameter->write(out);
    wire::writeInt32(out, std::int32_t(programs.size()));
    for (const auto& program : programs)
        program->write(out);
    // Written even when false, as the reader decides from it whether to expect strings or the
    // latency.
    wire::writeBool(out, hasKeyNames);
    if (hasKeyNames)
        for (const String& name : keyNames)
            out.writeString(name);
    wire::writeInt32(out, latency);
    wire::writeBool(out, supportsMpe);
    wire::writeBool(out, sendsMidi);
}

} // namespace pluginhost
