/*
 * Keeps the finder in an atomic pointer; the release store and acquire load make what the
 * installer wrote beforehand visible to the thread calling forObject.
 */
#include "olvest/core/objects/ChangeRecorder.h"

#include <atomic>

namespace olvest::core {

namespace {

std::atomic<ChangeRecorder::Finder> finder{nullptr};

} // namespace

ChangeRecorder* ChangeRecorder::forObject(ModelObject* object)
{
    Finder find = finder.load(std::memory_order_acquire);
    return find ? find(object) : nullptr;
}

void ChangeRecorder::setFinder(Finder newFinder) noexcept
{
    finder.store(newFinder, std::memory_order_release);
}

} // namespace olvest::core
