#pragma once

#include "base/core/InputStream.h"
#include "base/core/Object.h"
#include "base/core/OutputStream.h"
#include "base/core/SmartPtr.h"
#include "base/core/String.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pluginhost {

class PluginInstance;

// One program of an instance; its position in the state's list is its index.
class Program : public base::core::Object
{
public:
    explicit Program(base::core::String name) : name_(std::move(name)) {}

    static base::core::SmartPtr<Program> read(base::core::InputStream& in);
    void write(base::core::OutputStream& out) const { out.writeString(name_); }

    const base::core::String& name() const noexcept { return name_; }

private:
    base::core::String name_;
};

// One parameter of an instance as the engine shows it.
class ParameterInfo : public base::core::Object
{
public:
    ParameterInfo() = default;

    // Asks the instance in the order name, unit, value, display text, properties. Host thread.
    static base::core::SmartPtr<ParameterInfo> fromInstance(PluginInstance& instance, std::int32_t index);
    static base::core::SmartPtr<ParameterInfo> read(base::core::InputStream& in);
    // Wire order: name, short name, display text, unit, category, value, display index, can be
    // automated, is switch, uses integer range, minimum, maximum.
    void write(base::core::OutputStream& out) const;

    base::core::String name;
    base::core::String unit;
    base::core::String display;
    float value = 0;
    bool canBeAutomated = false;
    bool isSwitch = false;
    bool usesIntegerRange = false;
    std::int32_t displayIndex = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    base::core::String category;
    base::core::String shortName;
};

// Everything the engine shows of an instance: channels, parameters, programs, key names, latency
// and two flags.
class PluginInstanceState : public base::core::Object
{
public:
    static constexpr std::int32_t keyCount = 128;
    // Counts a reader accepts; a peer that sends more is refused before anything is allocated.
    static constexpr std::int32_t maxChannels = 1024;
    static constexpr std::int32_t maxParameters = 65536;
    static constexpr std::int32_t maxPrograms = 65536;

    PluginInstanceState() = default;

    // Asks the instance with its notifications suppressed, so that what the plug-in answers
    // through callbacks raises nothing. Host thread.
    static base::core::SmartPtr<PluginInstanceState> fromInstance(PluginInstance& instance);
    static base::core::SmartPtr<PluginInstanceState> read(base::core::InputStream& in);
    void write(base::core::OutputStream& out) const;

    std::vector<base::core::SmartPtr<ParameterInfo>> parameters;
    std::vector<base::core::SmartPtr<Program>> programs;
    std::vector<base::core::String> inputNames;
    std::vector<base::core::String> outputNames;
    std::vector<bool> inputStereo;
    std::vector<bool> outputStereo;
    bool hasKeyNames = false;
    // Meaningful only when hasKeyNames is set.
    std::array<base::core::String, keyCount> keyNames;
    std::int32_t latency = 0;
    bool supportsMpe = false;
    bool sendsMidi = false;
};

} // namespace pluginhost
