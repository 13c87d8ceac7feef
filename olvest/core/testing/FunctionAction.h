#pragma once

#include "olvest/core/managers/ObjectManagerAction.h"

#include <functional>
#include <utility>

namespace olvest::core::test {

// An action that runs a function on the manager's thread, inside the manager's change transaction;
// for tests and benchmarks that drive a manager from outside.
class FunctionAction : public ObjectManagerAction
{
public:
    explicit FunctionAction(std::function<void()> body) : body_(std::move(body)) {}
    void run(ObjectManager*) override { body_(); }
    using ObjectManagerAction::run;

private:
    std::function<void()> body_;
};

} // namespace olvest::core::test
