#include "olvest/protocol/RequestApplication.h"

#include "olvest/core/managers/ObjectManager.h"

#include "base/core/Exception.h"

#include <exception>

namespace olvest::protocol {

namespace {

// Runs body; anything it throws becomes a failed outcome.
template <class Body> ApplyOutcome guarded(Body body) noexcept
{
    try {
        body();
        return {};
    } catch (const base::core::AssertionFailedException& failure) {
        return {false, failure.getReport()};
    } catch (const base::core::Exception& failure) {
        return {false, failure.getMessage()};
    } catch (const std::exception& failure) {
        return {false, base::core::String(failure.what())};
    } catch (...) {
        return {false, base::core::String("Unknown exception")};
    }
}

} // namespace

ApplyOutcome applyReceived(ClientOrServer& sender, core::ModelObject* received) noexcept
{
    return guarded([&] { sender.processResponse(received); });
}

ApplyReceivedAction::ApplyReceivedAction(ClientOrServer& sender,
                                         base::core::SmartPtr<core::ModelObject> received, Done done)
    : sender_(sender), received_(std::move(received)), done_(std::move(done))
{
}

ApplyReceivedAction::~ApplyReceivedAction()
{
    finish({false, base::core::String("The request was dropped unapplied")});
}

void ApplyReceivedAction::run(core::ObjectManager*)
{
    outcome_ = applyReceived(sender_, received_.get());
}

void ApplyReceivedAction::run()
{
    ApplyOutcome ending = guarded([&] { ObjectManagerAction::run(); });
    finish(outcome_.applied ? ending : outcome_);
}

void ApplyReceivedAction::finish(const ApplyOutcome& outcome) noexcept
{
    if (!done_)
        return;
    Done done = std::move(done_);
    done_ = nullptr;
    try {
        done(outcome);
    } catch (...) {
        // The release itself failing must not take the manager's thread down.
    }
}

} // namespace olvest::protocol
