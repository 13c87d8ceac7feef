#pragma once

#include "base/core/Object.h"
#include "base/core/SmartPtr.h"

#include <map>

namespace olvest::core {

class ModelObject;

// One deep copy of a model object, and which copy belongs to which source while it is made.
// cloneObject makes one for the call; the relationships' copyValue continue the copy through
// cloneInto. Holds no references: the copy tree and the caller keep the copies alive, the source
// tree keeps the sources.
class CloneInformation : public base::core::Object
{
public:
    // A deep copy of source (any object of a tree): a new root whose strong subtree copies the
    // source's, attributes copied, flagged properties reset, references redirected to copies. Every
    // object of the copy tree is told clonedFrom, children first. Values are stored raw: nothing
    // is recorded or notified.
    static base::core::SmartPtr<ModelObject> cloneObject(ModelObject* source);
    // The copy of one object, made with its class's createInstance and recorded here; root is the
    // source of the whole clone. Null for an object whose class makes no instances.
    base::core::SmartPtr<ModelObject> cloneInto(ModelObject* source, ModelObject* root);

    // Records the pair in both directions; an earlier entry for either key is replaced.
    virtual void map(ModelObject* copy, ModelObject* source)
    {
        sourcesByCopy_[copy] = source;
        copiesBySource_[source] = copy;
    }

    // The copy made of source, or null.
    ModelObject* copyOf(const ModelObject* source) const
    {
        auto entry = copiesBySource_.find(source);
        return entry == copiesBySource_.end() ? nullptr : entry->second;
    }
    // The source of copy, or null.
    ModelObject* sourceOf(const ModelObject* copy) const
    {
        auto entry = sourcesByCopy_.find(copy);
        return entry == sourcesByCopy_.end() ? nullptr : entry->second;
    }

private:
    std::map<const ModelObject*, ModelObject*> sourcesByCopy_;
    std::map<const ModelObject*, ModelObject*> copiesBySource_;
};

} // namespace olvest::core
