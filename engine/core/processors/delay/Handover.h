#pragma once

#include "engine/core/graph/Arguments.h"

#include <memory>

namespace engine {

// An object built on the model thread for a processor, carried in a message's Arguments. The
// processor swaps it for the one it held, so that afterwards the handover holds the old object
// (or nothing); it goes back with the command batch and is deleted there, on the model thread.
template <typename T> struct Handover final : OwnedObject
{
    explicit Handover(std::unique_ptr<T> initial = {}) : object(std::move(initial)) {}

    // The handover carried as entry `index` of the arguments; null when there is none of this type.
    static Handover* in(Arguments* arguments, std::int32_t index) noexcept
    {
        if (!arguments || arguments->count() <= index || arguments->tag(index) != Arguments::Tag::ownedObject)
            return nullptr;
        return dynamic_cast<Handover*>(arguments->ownedObjectAt(index));
    }

    std::unique_ptr<T> object;
};

} // namespace engine
