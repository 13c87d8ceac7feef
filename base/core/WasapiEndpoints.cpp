/*
 * Provides events that threads can set and wait on in pairs, and holds the installed provider from
 * which enumerators are created. Events and provider use separate locks.
 */
#include "base/core/WasapiEndpoints.h"

#include <condition_variable>
#include <mutex>

namespace base::core {

namespace {

// Every event shares one lock and one condition: few events exist (two per device thread), and a
// wait on two of them needs both under one lock.
std::mutex& eventLock()
{
    static std::mutex lock;
    return lock;
}

std::condition_variable& eventChanged()
{
    static std::condition_variable changed;
    return changed;
}

std::mutex providerLock;
std::shared_ptr<WasapiProvider> installedProvider;

} // namespace

bool WasapiEvent::set()
{
    {
        std::lock_guard<std::mutex> lock(eventLock());
        // A semaphore holds one signal at most; false tells the caller that the earlier one is
        // still untaken.
        if (kind_ == Kind::semaphore && signalled_)
            return false;
        signalled_ = true;
    }
    // Wakes all waiters, as they share the condition and may be waiting for different events.
    eventChanged().notify_all();
    return true;
}

// The caller must hold eventLock, as waitAny does.
bool WasapiEvent::take()
{
    if (!signalled_)
        return false;
    if (kind_ != Kind::manualReset)
        signalled_ = false;
    return true;
}

int WasapiEvent::waitAny(WasapiEvent& first, WasapiEvent& second)
{
    std::unique_lock<std::mutex> lock(eventLock());
    for (;;) {
        // The first event wins when both are signalled, and the second keeps its signal.
        if (first.take())
            return 0;
        if (second.take())
            return 1;
        eventChanged().wait(lock);
    }
}

void installWasapiProvider(std::shared_ptr<WasapiProvider> provider)
{
    std::lock_guard<std::mutex> lock(providerLock);
    installedProvider = std::move(provider);
}

WasapiResult createWasapiEnumerator(std::shared_ptr<WasapiEnumerator>& enumerator)
{
    std::shared_ptr<WasapiProvider> provider;
    {
        // The copy keeps the provider alive if another is installed meanwhile, and lets
        // createEnumerator run outside the lock.
        std::lock_guard<std::mutex> lock(providerLock);
        provider = installedProvider;
    }
    enumerator.reset();
    if (!provider)
        return wasapiClassNotRegistered;
    return provider->createEnumerator(enumerator);
}

} // namespace base::core
