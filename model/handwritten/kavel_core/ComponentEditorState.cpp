/*
 * Reports edits of a component's inport connections, and its monophonic flag, to the generic
 * module that is its parent. Each method finds the module afresh through the parent, and without
 * one only the model changes.
 */
#include "kavel_core/ComponentEditorState.h"

#include "kavel_core/GenericModule.h"

#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

GenericModule* ComponentEditorState::module() const
{
    return dynamic_cast<GenericModule*>(getParent());
}

void ComponentEditorState::insertInportConnection(InportConnection* item, std::int32_t index)
{
    // The module is given only the index, so the connection has to be in the list before the call.
    ComponentEditorStateBase::insertInportConnection(item, index);
    if (GenericModule* parent = module())
        parent->inportConnectionInserted(*this, index);
}

void ComponentEditorState::removeInportConnection(InportConnection* item, std::int32_t index, bool deleted)
{
    // A removal that the generated remove refuses (no such index, another item there) posts
    // nothing.
    GenericModule* parent = module();
    if (parent && index >= 0 && index < inportConnectionsCount() &&
        (!item || inportConnectionAt(index) == item))
        parent->inportConnectionRemoving(*this, index);
    // Comes last, so that the module is called while the connection is still at its index.
    ComponentEditorStateBase::removeInportConnection(item, index, deleted);
}

void ComponentEditorState::clearInportConnections()
{
    if (GenericModule* parent = module())
        parent->inportConnectionsClearing(*this);
    ComponentEditorStateBase::clearInportConnections();
}

void ComponentEditorState::applyMonophonic(bool value)
{
    // Stored before the module is told, which happens even when the value is unchanged.
    olvest::core::storeIfChanged(monophonic_, value);
    if (GenericModule* parent = module())
        parent->monophonicChanged(*this);
}

} // namespace kvl::core
