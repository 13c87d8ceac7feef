#pragma once

#include "base/core/Object.h"

#include <map>

namespace olvest::core {

class ModelObject;

// Which copy belongs to which source during one clone. Made by ClassDefinition::cloneObject for
// the call and never shared. Holds no references: the copy tree and the caller keep the copies
// alive, the source tree keeps the sources.
class CloneInformation : public base::core::Object
{
public:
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
