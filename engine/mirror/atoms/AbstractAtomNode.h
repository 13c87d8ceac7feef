#pragma once

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/mirror/ComponentNode.h"
#include "engine/mirror/messages/kavel_core/AtomLine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {
struct ModuleVoiceTable;
}

namespace kvl::mirror {

class AtomModel;
struct ProcessorSet;

// The node of an atom: one processor per voice (index = voice), all made from one creation
// record, which the node keeps. It hands its ports, attributes and activation to the processors
// and runs them: a monophonic atom at the engine rate without per-voice ports is called straight
// through its processor's own process function; otherwise one of four dispatchers runs the
// voices (all of them or the active ones, at the engine rate or the atom's own), each with the
// block context of its rate.
//
// Messages: the atom's (its voice count; a processor set whose processors and record the node swaps
// in on the audio thread, the old ones going back in the set); any other id goes to every processor.
//
// Built and synchronised on the model thread while unreachable; the rest runs on the audio thread.
class AbstractAtomNode : public ComponentNode, private core::line::atom::Messages
{
public:
    AbstractAtomNode(core::EngineObject* object, AtomModel& atom);
    ~AbstractAtomNode() override;

    const engine::Outport* getOutport(std::int32_t port) override;
    const engine::Outport* getVoiceOutport(std::int32_t port, std::int32_t voice) override;
    // Connects (or, with null, disconnects) the inport of every voice.
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    engine::ProcessFunction getProcessFunction() override;
    // A processor's function changed: its slot in the dispatch array, then as any processable.
    void refreshProcessFunction(engine::Processable* child) override;
    // Polyphony, record and (when the atom wants them) processors from the atom.
    void syncFromModel() override;
    void activate() override;
    void deactivate() override;
    // Every processor's reset (the state it keeps from slice to slice, back to what it was built with).
    void resetState() override;
    void activateVoice(std::int32_t voice) override;
    void deactivateVoice(std::int32_t voice) override;
    bool hasVoiceInports() override { return isPolyphonic(); }
    bool hasVoiceOutports() override { return isPolyphonic(); }
    std::int32_t inportCount() override;
    std::int32_t outportCount() override;
    engine::PortKind inportKind(std::int32_t i) override;
    engine::PortKind outportKind(std::int32_t i) override;

    virtual void connectVoiceInport(std::int32_t port, std::int32_t voice, const engine::Outport* outport);
    // A message the node does not know: every processor's applyAttribute, in voice order.
    virtual void forwardAttribute(std::int32_t messageId, engine::Arguments* arguments);
    // Each new processor, before it is attached.
    virtual void processorAdded(engine::Processor*) {}
    virtual void polyphonyChanged(bool) {}

    // The enclosing generic module node's per-voice activity when polyphonic; else null.
    const std::int32_t* voiceActivityTable();
    // The per-voice activity the active-voice dispatchers follow (the enclosing module's record).
    void setVoiceActivity(const std::int32_t* activity) noexcept { voiceActivity_ = activity; }
    // The enclosing generic module's voice table, which it hands over as it takes the node in.
    void setModuleVoiceTable(engine::ModuleVoiceTable* table) noexcept { moduleVoiceTable_ = table; }
    // That table while the node is polyphonic; else none.
    engine::ModuleVoiceTable* moduleVoiceTable() const noexcept
    {
        return isPolyphonic() ? moduleVoiceTable_ : nullptr;
    }
    // Polyphonic atoms keep their module awake.
    bool isBusy() override { return isPolyphonic(); }
    // The atom's model, for the model thread only.
    AtomModel& atomModel() const noexcept { return atom_; }

    // A test's count of the slices in which the node ran its processors: from this call on (model
    // thread, while the node does not run) the node runs them through a routine that counts first.
    // Without the call nothing is counted, and the slices take no extra step.
    void countSlices();
    std::int64_t slicesRun() const noexcept { return slicesRun_; }

    void processAllVoices(const engine::BlockContext& context);
    void processActiveVoices(const engine::BlockContext& context);
    void processAllVoicesOversampled(const engine::BlockContext& context);
    void processActiveVoicesOversampled(const engine::BlockContext& context);

    bool isEnabled() const noexcept { return (atomFlags_ & enabledFlag) != 0; }
    bool isPolyphonic() const noexcept { return (atomFlags_ & polyphonicFlag) != 0; }
    std::int32_t voiceCount() const noexcept { return voiceCount_; }
    std::int32_t processorCount() const noexcept { return static_cast<std::int32_t>(processors_.size()); }
    engine::Processor* processor(std::int32_t voice) const noexcept { return processors_[voice].get(); }
    const engine::ProcessorCreationRecord* creationRecord() const noexcept { return record_.get(); }

protected:
    static constexpr std::uint8_t enabledFlag = 1;
    static constexpr std::uint8_t polyphonicFlag = 2;
    static constexpr std::uint8_t voiceInportsFlag = 4;
    static constexpr std::uint8_t voiceOutportsFlag = 8;
    // Value-atom nodes always dispatch through the node.
    static constexpr std::uint8_t dispatchFlag = 16;
    static constexpr std::uint8_t countingFlag = 32;

    void setPolyphonic(bool polyphonic);
    // Swaps the set's processors in (the old ones go into the set) and attaches them.
    void rebuildProcessors(ProcessorSet& set);

    AtomModel& atom_;
    std::vector<std::unique_ptr<engine::Processor>> processors_;
    // The processors' cached process functions, side by side for the dispatchers.
    std::vector<engine::ProcessFunction> functions_;
    std::int32_t voiceCount_;
    std::unique_ptr<engine::ProcessorCreationRecord> record_;
    const std::int32_t* voiceActivity_ = nullptr;
    engine::ModuleVoiceTable* moduleVoiceTable_ = nullptr;
    std::uint8_t atomFlags_ = 0;

private:
    // The function that runs the processors: one's own, or one of the dispatchers.
    engine::ProcessFunction runningFunction();
    void processCounted(const engine::BlockContext& context);

    void onVoiceCount(std::int32_t count, bool polyphonic) override;
    void onProcessorSet(engine::OwnedObject* set) override;
    bool requiredInportsConnected(engine::Processor& processor);

    // With countSlices: what processCounted runs, and its count.
    engine::ProcessFunction counted_;
    std::int64_t slicesRun_ = 0;
};

// The node of every atom that needs no node class of its own.
class AtomNode : public AbstractAtomNode
{
public:
    using AbstractAtomNode::AbstractAtomNode;
};

} // namespace kvl::mirror
