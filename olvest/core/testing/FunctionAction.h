#pragma once

#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"

#include <functional>
#include <future>
#include <memory>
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

// Runs body on manager's thread, in a change transaction of its own, and waits until it has run.
inline void runOnManagerThread(ObjectManager& manager, std::function<void()> body)
{
    std::promise<void> done;
    manager.queueAction(std::make_unique<FunctionAction>([&] {
        body();
        done.set_value();
    }));
    done.get_future().wait();
}

} // namespace olvest::core::test
