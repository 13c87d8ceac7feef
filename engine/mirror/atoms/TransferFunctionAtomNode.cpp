/*
 * Takes ownership of the analysis helper, if there is one, attaches it below this node and tells
 * it under which ids to hand on its two messages.
 */
#include "engine/mirror/atoms/TransferFunctionAtomNode.h"

namespace kvl::mirror {

TransferFunctionAtomNode::TransferFunctionAtomNode(core::EngineObject* object, AtomModel& atom,
                                                   EngineSharedMemoryHelperNode* helper)
    : AtomNode(object, atom), helper_(helper)
{
    if (helper_) {
        helper_->attach(this);
        helper_->setShouldBeUpdatedForward(shouldBeUpdatedMessage);
        helper_->setOffsetForward(offsetMessage);
    }
}

TransferFunctionAtomNode::~TransferFunctionAtomNode() = default;

} // namespace kvl::mirror
