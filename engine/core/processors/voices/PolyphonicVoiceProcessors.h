#pragma once

#include "engine/core/processors/voices/ModuleVoiceTable.h"
#include "engine/core/processors/voices/NoteVoiceExpanderProcessor.h"
#include "engine/core/processors/voices/PolyphonicProcessors.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace engine {

// What the note voice atom tells its processor: the outputs that nothing reads yet (bit j for
// output j), built without their rooms (NoteVoiceExpanderProcessor).
struct NoteVoiceSettings
{
    std::uint32_t unreadOutputs = 0;
};

// The note voice expander of a polyphonic module: a started voice is marked playing (and its
// processors switched on when it was idle), a released one releasing with the frame of its
// release; a voice may be reused once the module's table shows it idle. Without a table (its node
// outside a polyphonic module) the hooks do nothing and every voice counts as silent. Inports 1
// to 4 (mono, glide, glide time, legato) are optional.
class PolyphonicNoteVoiceProcessor : public NoteVoiceExpanderProcessor
{
public:
    PolyphonicNoteVoiceProcessor(const ProcessorCreationRecord& record,
                                 const ProcessorCreationParameters& parameters,
                                 const NoteVoiceSettings& settings = {});

    bool isInportOptional(std::int32_t port) override { return port > 0; }
    // Model thread, before the processor runs.
    void bindVoiceTable(VoiceTableSource* source) noexcept { source_ = source; }

protected:
    void voiceStarted(std::int32_t voice) override;
    void voiceStopped(const NoteEvent& event, std::int32_t voice) override;
    bool isVoiceSounding(std::int32_t voice) override;

private:
    ModuleVoiceTable* table() const noexcept;

    VoiceTableSource* source_ = nullptr;
};

// Sums the voices of a polyphonic module into one signal, fades released voices out and ends
// them: a voice whose fade has reached 0, or whose voice-on input's last event is false while it
// plays, goes idle and its processors are switched off.
//
// Inports, for each voice v of V: v the voice's audio; V + v its voice-on flag (boolean events);
// 2V + v its release time in seconds (first value, taken as 0.001 to 1). Outport 0 the sum; a
// constant 0 while no voice sounds. Without a table nothing is summed.
class AudioVoiceCombinerProcessor : public PolyphonicReducerProcessor
{
public:
    AudioVoiceCombinerProcessor(const ProcessorCreationRecord& record,
                                const ProcessorCreationParameters& parameters);

    ProcessFunction getProcessFunction() override;
    void bindVoiceTable(VoiceTableSource* source) noexcept { source_ = source; }
    void process(const BlockContext& context);
    // Every voice's fade gain back to 1 (the module's table, which it shares, is the module's to reset).
    void reset() noexcept override { std::fill(gains_.begin(), gains_.end(), 1.0f); }

    float fadeGain(std::int32_t voice) const noexcept { return gains_[std::size_t(voice)]; }

private:
    bool supported_ = false;
    VoiceTableSource* source_ = nullptr;
    std::vector<float> gains_;
    std::vector<float> ramp_; // one slice of fade gains
};

} // namespace engine
