#pragma once

#include "kavel_core/AtomBase.h"

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/mirror/atoms/AtomModel.h"

#include <cstdint>
#include <memory>

namespace kvl::core {

class Port;

// The engine's side of every atom: its node is an atom node, whose processors (one per voice) the
// atom builds on the model thread from a creation record of its port kinds, its oversampling (the
// rate shift) and the engine's format. Every change that alters them (ports, channel count,
// oversampling, the monophonic state in its generic module, the module's polyphony) posts a new
// processor set to the node (postProcessorSet).
//
// Model thread only.
class Atom : public AtomBase, public mirror::AtomModel, public engine::ProcessorOwner
{
public:
    using AtomBase::AtomBase;

    // A new atom node, synchronised with this atom.
    mirror::EngineObjectNode* createEngineNode() override;
    void monophonicChanged(bool monophonic) override;
    void polyphonyChanged(std::int32_t voiceCount) override;
    void applyChannelCount(::olvest::core::EnumValue* value) override;
    void applyOversampling(::olvest::core::EnumValue* value) override;
    void insertInPort(Port* item, std::int32_t index) override;
    void removeInPort(Port* item, std::int32_t index, bool deleted = true) override;
    void clearInPorts() override;
    void insertOutPort(Port* item, std::int32_t index) override;
    void removeOutPort(Port* item, std::int32_t index, bool deleted = true) override;
    void clearOutPorts() override;

    // This atom's processor factory; null builds no processors (an atom class the engine has no
    // processor for).
    virtual const engine::ProcessorCreator* getProcessorCreator() const { return nullptr; }
    // The port kind of each in port (out port), in relation order.
    virtual void inportKinds(engine::PortKindList& list) const;
    virtual void outportKinds(engine::PortKindList& list) const;
    bool wantsProcessors() const override { return true; }
    // Whether the atom runs one processor per voice in a polyphonic module.
    virtual bool supportsVoices() const { return true; }
    // Changes the record after it is built; nothing by default.
    virtual void adjustCreationRecord(engine::ProcessorCreationRecord&) const {}

    std::int32_t voiceCount() const override;
    bool isPolyphonic() const override;
    std::unique_ptr<engine::ProcessorCreationRecord> makeCreationRecord() override;
    std::unique_ptr<mirror::ProcessorSet> createProcessors() override;
    // Posts {voice count, polyphonic}, then a new record with its processors, to the node.
    void postProcessorSet();
};

} // namespace kvl::core
