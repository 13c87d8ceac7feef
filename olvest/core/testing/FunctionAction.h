#pragma once

#include "olvest/core/managers/ObjectManager.h"
#include "olvest/core/managers/ObjectManagerAction.h"
#include "olvest/core/managers/Runnable.h"

#include <exception>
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

// A runnable that calls a function; sets *deleted, if given, when it is destroyed.
class FunctionRunnable : public Runnable
{
public:
    explicit FunctionRunnable(std::function<void()> body, bool* deleted = nullptr)
        : body_(std::move(body)), deleted_(deleted)
    {
    }
    ~FunctionRunnable() override
    {
        if (deleted_)
            *deleted_ = true;
    }
    void run() override { body_(); }

private:
    std::function<void()> body_;
    bool* deleted_;
};

// Runs body on manager's thread, in a change transaction of its own, and waits until it has run;
// an exception that body throws is thrown again here, so that a failing body cannot leave the
// caller waiting.
inline void runOnManagerThread(ObjectManager& manager, std::function<void()> body)
{
    std::promise<void> done;
    manager.queueAction(std::make_unique<FunctionAction>([&] {
        try {
            body();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    }));
    done.get_future().get();
}

} // namespace olvest::core::test
