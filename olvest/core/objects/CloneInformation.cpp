/*
 * Copies an object tree in two passes. cloneInto makes one copy and lets each property's copyValue
 * carry on into the targets; only when the whole copy stands does tellClonedFrom walk it, looking
 * each source up in the shared map.
 */
#include "olvest/core/objects/CloneInformation.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"
#include "olvest/core/objects/ModelObject.h"

namespace olvest::core {

namespace {

// clonedFrom on every object of the copy tree, children before their parent.
void tellClonedFrom(ModelObject* copy, const CloneInformation& information)
{
    std::vector<ModelObject*> children;
    copy->getChildren(children);
    for (ModelObject* child : children)
        tellClonedFrom(child, information);
    copy->clonedFrom(information.sourceOf(copy));
}

} // namespace

base::core::SmartPtr<ModelObject> CloneInformation::cloneObject(ModelObject* source)
{
    auto information = base::core::makeCounted<CloneInformation>();
    base::core::SmartPtr<ModelObject> copy = information->cloneInto(source, source);
    if (copy)
        tellClonedFrom(copy.get(), *information);
    return copy;
}

base::core::SmartPtr<ModelObject> CloneInformation::cloneInto(ModelObject* source, ModelObject* root)
{
    const ClassDefinition* classDefinition = source->getDefinition();
    base::core::SmartPtr<ModelObject> copy = classDefinition->createInstance();
    if (!copy)
        return nullptr;
    copy->bindRelationships();
    // Recorded before any property is copied, so that a reference from below back to this object,
    // such as a leaf's link to the clone root, can already find the copy.
    map(copy.get(), source);
    for (PropertyDefinition* property : classDefinition->getProperties()) {
        // A flagged property starts afresh: a source with object id 12 gives a copy with id 0.
        if (property->getFlags() != 0)
            property->resetToDefault(copy.get());
        else
            property->copyValue(copy.get(), source, this, root);
    }
    return copy;
}

} // namespace olvest::core
