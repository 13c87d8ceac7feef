#pragma once

#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/protocol/ClientOrServer.h"

#include "base/core/String.h"

#include <functional>

namespace olvest::protocol {

// What became of one received object.
struct ApplyOutcome
{
    bool applied = true;
    // Why not: the assertion report or the exception's message.
    base::core::String failure;
};

// Applies one object received from sender's peer (sender.processResponse) in the context of
// sender: the changes go through the definitions' set-through-object operations, so nothing is
// recorded for, or echoed to, the peer. Never throws: whatever escapes the application (a failed
// check of the request, a reading error, an exception of the engine's own code) becomes the
// failure of the outcome. What was applied before the failure stays applied. A received object
// that would leave a list of bounded length (a device's eight macros) outside its bounds once all of
// it is applied (a composite request judged as a whole) is refused before any of it is applied, with
// the count's InvalidNumberOfObjectsInOneToManyRelationshipException. Call it on the manager's
// thread inside a change transaction; ApplyReceivedAction does both.
ApplyOutcome applyReceived(ClientOrServer& sender, core::ModelObject* received) noexcept;

// The action that a reader thread queues on the object manager for one received object: applies it
// as one change transaction, then calls done with the outcome. done runs exactly once on every path
// (also when the transaction's end throws, or when the action is dropped unrun), after the
// transaction has ended: the place for the flow-control release of the object.
class ApplyReceivedAction : public core::ObjectManagerAction
{
public:
    using Done = std::function<void(const ApplyOutcome& outcome)>;

    ApplyReceivedAction(ClientOrServer& sender, base::core::SmartPtr<core::ModelObject> received, Done done);
    ~ApplyReceivedAction() override;

    void run(core::ObjectManager* manager) override;
    void run() override;

private:
    void finish(const ApplyOutcome& outcome) noexcept;

    ClientOrServer& sender_;
    base::core::SmartPtr<core::ModelObject> received_;
    Done done_;
    ApplyOutcome outcome_;
};

} // namespace olvest::protocol
