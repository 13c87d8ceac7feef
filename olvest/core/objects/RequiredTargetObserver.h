#pragma once

namespace olvest::core {

class OneToOneRelationshipDefinition;

// An object whose own state follows one of its required one-to-one members (a node it feeds). When
// the member's target is deleted, the manager empties the member in place as the transaction ends:
// no setter runs and the application is not told. An object of a class that also derives from this
// hears of it, once the member is empty, and lets go of the target there.
class RequiredTargetObserver
{
public:
    virtual void requiredTargetDropped(const OneToOneRelationshipDefinition& relationship) = 0;

protected:
    ~RequiredTargetObserver() = default;
};

} // namespace olvest::core
