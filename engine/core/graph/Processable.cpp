/*
 * Keeps each processable's cached process function current and carries a change up through its
 * parents.
 */
#include "engine/core/graph/Processable.h"

namespace engine {

Processable::~Processable() = default;

void Processable::attach(Processable* parent)
{
    parent_ = parent;
    processFunction_ = currentFunction();
}

void Processable::refreshProcessFunction(Processable*)
{
    const ProcessFunction before = processFunction_;
    processFunction_ = currentFunction();
    // An unchanged function ends the walk, so parents hear only of real changes.
    if (parent_ && processFunction_ != before)
        parent_->refreshProcessFunction(this);
}

ProcessFunction Processable::getProcessFunction()
{
    return {};
}

} // namespace engine
