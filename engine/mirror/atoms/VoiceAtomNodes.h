#pragma once

#include "engine/core/processors/voices/ModuleVoiceTable.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/messages/kavel_common_atoms/PolyphonicNoteVoiceAtomLine.h"

#include <cstdint>

namespace kvl::mirror {

class EngineCommandBatch;

// The node of a polyphonic voice atom: one voice expander for all voices of its module, whose
// outports it hands out per voice (output row of voice v); a row or voice past the expander's
// outports gives none. Switching single voices on and off leaves the expander running.
class PolyphonicVoiceAtomNode : public AbstractAtomNode
{
public:
    using AbstractAtomNode::AbstractAtomNode;

    const engine::Outport* getOutport(std::int32_t port) override { return getVoiceOutport(port, 0); }
    const engine::Outport* getVoiceOutport(std::int32_t row, std::int32_t voice) override;
    bool hasVoiceInports() override { return false; }
    void activateVoice(std::int32_t) override {}
    void deactivateVoice(std::int32_t) override {}
};

// The node of the polyphonic note voice atom: its expander reaches the module's voice table
// through it. The expander's outputs that nothing read when it was made have no rooms; the atom
// posts its output-read message as something in its module first reads one, and the
// node, planning on the model thread from the sets it was given, makes that output's rooms there
// and has them swapped in after the batch's commands (into the expander the batch leaves in place).
class PolyphonicNoteVoiceNode : public PolyphonicVoiceAtomNode, public engine::VoiceTableSource
{
public:
    using PolyphonicVoiceAtomNode::PolyphonicVoiceAtomNode;

    void processorAdded(engine::Processor* processor) override;
    engine::ModuleVoiceTable* voiceTable() override { return moduleVoiceTable(); }
    void syncFromModel() override;
    bool planMessage(std::int32_t messageId, const engine::Arguments* arguments) override;
    void prepareRoom(EngineCommandBatch& batch) override;
    // An output read has done its work in the swap; the rest as any atom's.
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

private:
    void planProcessors(const engine::Processor* expander, const engine::ProcessorCreationRecord* record);

    // Model thread: the newest expander as posted, and the outputs whose rooms are to be made.
    std::uint32_t plannedUnread_ = 0;
    std::int32_t plannedVoices_ = 0;
    std::int32_t plannedFrames_ = 0;
    std::uint32_t roomsToMake_ = 0;
};

// The node of the audio voice combiner: one reducer for all voices, whose inports it connects per
// voice (input row of voice v). The node is enabled while the audio input of some voice has a
// source.
class AudioVoiceCombinerAtomNode : public AbstractAtomNode, public engine::VoiceTableSource
{
public:
    using AbstractAtomNode::AbstractAtomNode;

    void connectVoiceInport(std::int32_t row, std::int32_t voice, const engine::Outport* outport) override;
    void processorAdded(engine::Processor* processor) override;
    bool hasVoiceOutports() override { return false; }
    void activateVoice(std::int32_t) override {}
    void deactivateVoice(std::int32_t) override {}
    engine::ModuleVoiceTable* voiceTable() override { return moduleVoiceTable(); }
};

} // namespace kvl::mirror
