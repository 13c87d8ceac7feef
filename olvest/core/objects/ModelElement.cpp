/*
 * Answers questions about an element's surroundings by following getParent upwards. The walks
 * begin at the parent, so an element is never its own ancestor, and the nearest match wins.
 */
#include "olvest/core/objects/ModelElement.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/objects/TreeManager.h"

namespace olvest::core {

ModuleDefinition* ModelElement::getModule() const
{
    Definition* definition = getDefinition();
    return definition ? definition->getModule() : nullptr;
}

bool ModelElement::isDescendantOf(const ModelElement* element) const
{
    for (ModelObject* ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
        // Compares identity, not equals; as the chain holds objects only, a member handle passed
        // as element is never found.
        if (ancestor == element)
            return true;
    }
    return false;
}

bool ModelElement::hasAncestorOfClass(const ClassDefinition* classDefinition) const
{
    return findAncestorOfClass(classDefinition) != nullptr;
}

ModelObject* ModelElement::findAncestorOfClass(const ClassDefinition* classDefinition) const
{
    for (ModelObject* ancestor = getParent(); ancestor; ancestor = ancestor->getParent()) {
        if (ancestor->isInstanceOf(classDefinition))
            return ancestor;
    }
    return nullptr;
}

bool ModelElement::isOnManagerThread() const
{
    TreeManager* manager = TreeManager::of(this);
    // A tree without a manager is bound to no thread, so each thread passes.
    return !manager || manager->isOnManagerThread();
}

} // namespace olvest::core
