#pragma once

#include <cstdint>

namespace engine {
class Arguments;
}

namespace kvl::mirror {

// A model object as the engine command queue sees it: the target of audio-to-model actions and,
// for a component that has an engine node, the object the queue keeps as removed until the audio
// thread hands the node back. The engine's model objects implement it. Model thread only.
class ModelActionTarget
{
public:
    // The queue deletes a removed component through this destructor once its node is back.
    virtual ~ModelActionTarget() = default;

    // Runs an action that the audio thread (or another thread) posted for this object. The queue
    // deletes the arguments (may be null) afterwards.
    virtual void handleEngineAction(std::int32_t code, engine::Arguments* arguments) = 0;
    // Whether this object is `component` or lies below it in the model: actions for a removed
    // component's subtree are dropped.
    virtual bool liesWithin(const ModelActionTarget* component) const = 0;
};

} // namespace kvl::mirror
