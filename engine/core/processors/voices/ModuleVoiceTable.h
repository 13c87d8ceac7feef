#pragma once

#include <cstdint>

namespace engine {

// Switches the processors of one voice of a polyphonic module on and off.
class VoiceSwitch
{
public:
    virtual void activateVoice(std::int32_t voice) = 0;
    virtual void deactivateVoice(std::int32_t voice) = 0;

protected:
    ~VoiceSwitch() = default;
};

// The voice table a polyphonic module shares between its note voice expander, which starts and
// releases voices, and its voice combiner, which fades them out and ends them. Both run in the
// module's graph on one thread, the expander first.
struct ModuleVoiceTable
{
    static constexpr std::int32_t idle = 0;
    static constexpr std::int32_t playing = 1;
    static constexpr std::int32_t releasing = 3;

    std::int32_t* states = nullptr;          // per voice: idle, playing or releasing
    std::int32_t* releaseCounters = nullptr; // per voice: frames since the release began (minus its offset)
    std::int32_t voices = 0;
    VoiceSwitch* module = nullptr;
};

// Where a voice processor finds its module's table: none while its node is not inside a
// polyphonic module.
class VoiceTableSource
{
public:
    virtual ModuleVoiceTable* voiceTable() = 0;

protected:
    ~VoiceTableSource() = default;
};

} // namespace engine
