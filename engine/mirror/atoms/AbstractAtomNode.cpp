/*
 * Runs one or more voice processors as a single node of the graph and keeps an array of their
 * process functions in step with them, so that a slice calls straight into the processors.
 * Connecting an inport or swapping in a processor set re-attaches the processors, refills their
 * slots and then chooses again which function the node itself offers. That choice depends on the
 * enabled flag, polyphony, rate shift and the presence of an activity table, so a change to one of
 * these takes effect only with the next refresh or attach.
 */
#include "engine/mirror/atoms/AbstractAtomNode.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/Inport.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/atoms/ProcessorSet.h"

namespace kvl::mirror {

AbstractAtomNode::AbstractAtomNode(core::EngineObject* object, AtomModel& atom)
    : ComponentNode(object), atom_(atom), voiceCount_(atom.voiceCount())
{
}

AbstractAtomNode::~AbstractAtomNode() = default;

const engine::Outport* AbstractAtomNode::getOutport(std::int32_t port)
{
    // Voice 0 stands for all voices here; null tells the caller that no processors have been
    // built.
    return processors_.empty() ? nullptr : processors_[0]->getOutport(port);
}

const engine::Outport* AbstractAtomNode::getVoiceOutport(std::int32_t port, std::int32_t voice)
{
    // A voice outside the range, or a node without per-voice outports, falls back to voice 0's
    // outport.
    if (hasVoiceOutports() && voice >= 0 && voice < processorCount())
        return processors_[voice]->getOutport(port);
    return getOutport(port);
}

void AbstractAtomNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    for (std::int32_t voice = 0; voice < processorCount(); ++voice)
        connectVoiceInport(port, voice, outport);
    refreshProcessFunction(nullptr);
}

bool AbstractAtomNode::requiredInportsConnected(engine::Processor& processor)
{
    for (std::int32_t i = 0; i < processor.inportCount(); ++i) {
        // A missing inport counts as unconnected, and a processor with no inports passes the check
        // at once.
        const engine::Inport* inport = processor.getInport(i);
        if ((!inport || !inport->isConnected()) && !processor.isInportOptional(i))
            return false;
    }
    return true;
}

void AbstractAtomNode::connectVoiceInport(std::int32_t port, std::int32_t voice,
                                          const engine::Outport* outport)
{
    if (voice < 0 || voice >= processorCount())
        return;
    engine::Processor& processor = *processors_[voice];
    processor.connectInport(port, outport);
    if (requiredInportsConnected(processor))
        atomFlags_ |= enabledFlag;
    else
        atomFlags_ &= ~enabledFlag;
    // Re-caches the processor's function; the caller refreshes this node's.
    processor.attach(this);
    functions_[voice] = processor.processFunction();
}

void AbstractAtomNode::refreshProcessFunction(engine::Processable* child)
{
    // A null child matches no processor, so refreshProcessFunction(nullptr) leaves the slots alone
    // and only has the node's own function chosen again.
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        if (processors_[voice].get() == child)
            functions_[voice] = processors_[voice]->processFunction();
    }
    ComponentNode::refreshProcessFunction(child);
}

void AbstractAtomNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::atom::dispatchMessage(*this, messageId, arguments))
        forwardAttribute(messageId, arguments);
}

void AbstractAtomNode::onVoiceCount(std::int32_t count, bool polyphonic)
{
    // The processors stay as they are until a processor set arrives: after a message with count 4,
    // voiceCount() is 4 while processorCount() can still be 1.
    voiceCount_ = count;
    setPolyphonic(polyphonic);
}

void AbstractAtomNode::onProcessorSet(engine::OwnedObject* object)
{
    auto* set = dynamic_cast<ProcessorSet*>(object);
    if (!set || !set->record)
        return;
    // Record and rate shift change before the processors, and the refresh comes last, since the
    // choice of function reads the new shift, flags and slots. The swap leaves the old record in
    // the set, so it is not freed here.
    record_.swap(set->record);
    rateShift_ = record_->rateShift;
    rebuildProcessors(*set);
    // A node with inports has just been disabled by the rebuild; the host is told so that it can
    // connect them again.
    if (auto* host = dynamic_cast<AtomHost*>(queryParentChain()))
        host->atomProcessorsChanged(this);
    refreshProcessFunction(nullptr);
}

void AbstractAtomNode::forwardAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    for (auto& processor : processors_)
        processor->applyAttribute(messageId, arguments);
}

void AbstractAtomNode::syncFromModel()
{
    setPolyphonic(atom_.isPolyphonic());
    record_ = atom_.makeCreationRecord();
    rateShift_ = record_ ? record_->rateShift : 0;
    if (atom_.wantsProcessors()) {
        // Without a set the processors already held stay, which on a first sync means none and a
        // disabled node.
        if (std::unique_ptr<ProcessorSet> set = atom_.createProcessors())
            rebuildProcessors(*set);
    }
}

void AbstractAtomNode::setPolyphonic(bool polyphonic)
{
    // The polyphonic bit goes first because hasVoiceInports and hasVoiceOutports read it by
    // default; in the other order the two port bits would follow the old setting.
    atomFlags_ = polyphonic ? atomFlags_ | polyphonicFlag : atomFlags_ & ~polyphonicFlag;
    atomFlags_ = hasVoiceInports() ? atomFlags_ | voiceInportsFlag : atomFlags_ & ~voiceInportsFlag;
    atomFlags_ = hasVoiceOutports() ? atomFlags_ | voiceOutportsFlag : atomFlags_ & ~voiceOutportsFlag;
    polyphonyChanged(polyphonic);
}

void AbstractAtomNode::rebuildProcessors(ProcessorSet& set)
{
    // The old processors go into the set, to be deleted where the set is.
    processors_.swap(set.processors);
    // The slots come sized with the set: the loop below writes one per processor, and
    // processAllVoices calls every slot.
    functions_.swap(set.functions);
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        engine::Processor* processor = processors_[voice].get();
        processorAdded(processor);
        processor->attach(this);
        functions_[voice] = processor->processFunction();
    }
    // Fresh processors have unconnected inports, so only a processor with none can run at once;
    // otherwise connectVoiceInport sets the flag later.
    const bool enabled = !processors_.empty() && processors_[0]->inportCount() == 0;
    atomFlags_ = enabled ? atomFlags_ | enabledFlag : atomFlags_ & ~enabledFlag;
}

engine::ProcessFunction AbstractAtomNode::getProcessFunction()
{
    const engine::ProcessFunction function = runningFunction();
    // An empty function is handed on unwrapped, so a node that cannot run still reports none.
    if (!(atomFlags_ & countingFlag) || function.isNone())
        return function;
    counted_ = function;
    return engine::ProcessFunction::of<&AbstractAtomNode::processCounted>(this);
}

void AbstractAtomNode::countSlices()
{
    atomFlags_ |= countingFlag;
    refreshProcessFunction(nullptr);
}

void AbstractAtomNode::processCounted(const engine::BlockContext& context)
{
    ++slicesRun_;
    counted_(context);
}

engine::ProcessFunction AbstractAtomNode::runningFunction()
{
    if (!isEnabled() || processors_.empty())
        return {};
    if (isPolyphonic() || hasVoiceInports() || hasVoiceOutports() || (atomFlags_ & dispatchFlag) ||
        rateShift_ != 0) {
        // Skipping voices needs an activity table and per-voice ports on both sides; an atom with
        // only one such side runs all its voices.
        const bool filtered =
            voiceActivity_ && (atomFlags_ & voiceInportsFlag) && (atomFlags_ & voiceOutportsFlag);
        if (rateShift_ == 0)
            return filtered ? engine::ProcessFunction::of<&AbstractAtomNode::processActiveVoices>(this)
                            : engine::ProcessFunction::of<&AbstractAtomNode::processAllVoices>(this);
        return filtered ? engine::ProcessFunction::of<&AbstractAtomNode::processActiveVoicesOversampled>(this)
                        : engine::ProcessFunction::of<&AbstractAtomNode::processAllVoicesOversampled>(this);
    }
    return functions_[0];
}

void AbstractAtomNode::processAllVoices(const engine::BlockContext& context)
{
    for (const engine::ProcessFunction& function : functions_)
        function(context);
}

void AbstractAtomNode::processActiveVoices(const engine::BlockContext& context)
{
    const std::int32_t count = processorCount();
    for (std::int32_t voice = 0; voice < count; ++voice) {
        // The flags are read each slice, so voices can start and stop without a refresh: {1, 0, 1,
        // 0} runs voices 0 and 2.
        if (voiceActivity_[voice] != 0)
            functions_[voice](context);
    }
}

// A processor runs only with the context of its own rate; without one (no copy was made for
// that rate this slice) the voices are skipped.
void AbstractAtomNode::processAllVoicesOversampled(const engine::BlockContext& context)
{
    // With a shift of 2, a 48-frame slice is processed as 192 frames.
    if (const engine::BlockContext* own = context.atRateShift(rateShift_))
        processAllVoices(*own);
}

void AbstractAtomNode::processActiveVoicesOversampled(const engine::BlockContext& context)
{
    if (const engine::BlockContext* own = context.atRateShift(rateShift_))
        processActiveVoices(*own);
}

void AbstractAtomNode::activate()
{
    ComponentNode::activate();
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        // Silent voices are left out here and wait for their own activateVoice call.
        if (!voiceActivity_ || voiceActivity_[voice] != 0)
            processors_[voice]->activate();
    }
}

void AbstractAtomNode::deactivate()
{
    // The processors are stopped before the base class, the reverse of activate.
    for (std::int32_t voice = 0; voice < processorCount(); ++voice) {
        if (!voiceActivity_ || voiceActivity_[voice] != 0)
            processors_[voice]->deactivate();
    }
    ComponentNode::deactivate();
}

void AbstractAtomNode::resetState()
{
    for (const std::unique_ptr<engine::Processor>& processor : processors_)
        processor->reset();
}

void AbstractAtomNode::activateVoice(std::int32_t voice)
{
    if (isPolyphonic() && voice >= 0 && voice < processorCount())
        processors_[voice]->activate();
}

void AbstractAtomNode::deactivateVoice(std::int32_t voice)
{
    if (isPolyphonic() && voice >= 0 && voice < processorCount())
        processors_[voice]->deactivate();
}

std::int32_t AbstractAtomNode::inportCount()
{
    return record_ ? record_->inputs.count : 0;
}

std::int32_t AbstractAtomNode::outportCount()
{
    return record_ ? record_->outputs.count : 0;
}

engine::PortKind AbstractAtomNode::inportKind(std::int32_t i)
{
    return record_ && i >= 0 && i < record_->inputs.count ? record_->inputs.kinds[i] : engine::PortKind::none;
}

engine::PortKind AbstractAtomNode::outportKind(std::int32_t i)
{
    return record_ && i >= 0 && i < record_->outputs.count ? record_->outputs.kinds[i]
                                                           : engine::PortKind::none;
}

const std::int32_t* AbstractAtomNode::voiceActivityTable()
{
    if (!isPolyphonic())
        return nullptr;
    auto* host = dynamic_cast<AtomHost*>(queryParentChain());
    return host ? host->voiceActivity() : nullptr;
}

} // namespace kvl::mirror
