/*
 * Keeps an atom's processors in step with its model. The overrides that edit ports, channel count
 * or oversampling let the base class make the change first and then call postProcessorSet(), which
 * builds a complete new set from the state as it now stands. That build goes through
 * makeCreationRecord() and createProcessors() to the node. Voice count and polyphony are not kept
 * here: each call derives them from the module that holds the atom.
 */
#include "kavel_core/Atom.h"

#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/GenericModule.h"
#include "kavel_core/Port.h"

#include "engine/mirror/EngineContext.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/atoms/ProcessorSet.h"

namespace kvl::core {

namespace {

// The editor state of the atom in its generic module; null when the atom is not in one.
const ComponentEditorState* editorStateIn(const GenericModule& module, const Atom& atom)
{
    // The lookup takes a non-const pointer, hence the cast. The same index is used for children
    // and editor states, so it is also checked against the number of states.
    const std::int32_t index = module.indexOfChildComponent(const_cast<Atom*>(&atom));
    if (index < 0 || index >= module.childComponentEditorStatesCount())
        return nullptr;
    return module.childComponentEditorStateAt(index);
}

} // namespace

mirror::EngineObjectNode* Atom::createEngineNode()
{
    auto* node = new mirror::AtomNode(this, *this);
    node->syncFromModel();
    return node;
}

void Atom::monophonicChanged(bool)
{
    // The flag is ignored because isPolyphonic() reads the editor state again, which must
    // therefore already hold the new value.
    postProcessorSet();
}

void Atom::polyphonyChanged(std::int32_t)
{
    postProcessorSet();
}

void Atom::applyChannelCount(::olvest::core::EnumValue* value)
{
    AtomBase::applyChannelCount(value);
    postProcessorSet();
}

void Atom::applyOversampling(::olvest::core::EnumValue* value)
{
    AtomBase::applyOversampling(value);
    postProcessorSet();
}

void Atom::insertInPort(Port* item, std::int32_t index)
{
    AtomBase::insertInPort(item, index);
    postProcessorSet();
}

void Atom::removeInPort(Port* item, std::int32_t index, bool deleted)
{
    AtomBase::removeInPort(item, index, deleted);
    postProcessorSet();
}

void Atom::clearInPorts()
{
    AtomBase::clearInPorts();
    postProcessorSet();
}

void Atom::insertOutPort(Port* item, std::int32_t index)
{
    AtomBase::insertOutPort(item, index);
    postProcessorSet();
}

void Atom::removeOutPort(Port* item, std::int32_t index, bool deleted)
{
    AtomBase::removeOutPort(item, index, deleted);
    postProcessorSet();
}

void Atom::clearOutPorts()
{
    AtomBase::clearOutPorts();
    postProcessorSet();
}

void Atom::inportKinds(engine::PortKindList& list) const
{
    // Empties the caller's list first, so that kinds from an earlier use do not stay in front of
    // the new ones.
    list = {};
    for (std::int32_t i = 0; i < inPortsCount(); ++i)
        list.append(inPortAt(i)->getPortKind());
}

void Atom::outportKinds(engine::PortKindList& list) const
{
    list = {};
    for (std::int32_t i = 0; i < outPortsCount(); ++i)
        list.append(outPortAt(i)->getPortKind());
}

bool Atom::isPolyphonic() const
{
    const auto* module = dynamic_cast<const GenericModule*>(getParent());
    const ComponentEditorState* state = module ? editorStateIn(*module, *this) : nullptr;
    // An atom outside a generic module, or without an editor state in it, counts as monophonic and
    // so gets one voice.
    return state && !state->getMonophonic();
}

std::int32_t Atom::voiceCount() const
{
    if (!isPolyphonic())
        return 1;
    // The unchecked cast holds because isPolyphonic() is true only when the parent is a
    // GenericModule.
    return static_cast<const GenericModule*>(getParent())->getPolyphony();
}

std::unique_ptr<engine::ProcessorCreationRecord> Atom::makeCreationRecord()
{
    auto record = std::make_unique<engine::ProcessorCreationRecord>();
    engine::PortKindList inputs;
    engine::PortKindList outputs;
    inportKinds(inputs);
    outportKinds(outputs);
    const mirror::EngineContext* context = engineContext();
    // Without an oversampling value the rate shift is 0, and without an engine context the format
    // is a default one.
    engine::makeCreationRecord(*record, getProcessorCreator(), inputs, outputs,
                               getOversampling() ? getOversampling()->getValueId() : 0,
                               context ? context->format() : engine::ProcessingFormat{});
    // Subclasses adjust the finished record, but the owner is set afterwards, so they cannot
    // replace it.
    adjustCreationRecord(*record);
    record->owner = this;
    return record;
}

std::unique_ptr<mirror::ProcessorSet> Atom::createProcessors()
{
    return mirror::ProcessorSet::make(makeCreationRecord(), voiceCount(), supportsVoices());
}

void Atom::postProcessorSet()
{
    // Without a node there is nobody to post to; createEngineNode() synchronises a later node with
    // the state of that time.
    if (!wantsProcessors() || !engineNodeIfCreated())
        return;
    line::atom::postVoiceCount(*this, voiceCount(), isPolyphonic());
    // release() gives up ownership here: the set now travels with the message.
    line::atom::postProcessorSet(*this, createProcessors().release());
}

} // namespace kvl::core
