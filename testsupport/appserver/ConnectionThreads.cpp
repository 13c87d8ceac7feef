/*
 * Runs the accept loop of a server and gives each connection a thread that calls the serve
 * function passed to the constructor. listen has to come before run, since run uses the listener
 * that listen makes. The list of connections and the quitting flag are shared under mutex_: a
 * serving thread marks its entry ended as its last step, and the accept loop later joins and
 * removes it. What is left is joined by the destructor.
 */
#include "testsupport/appserver/ConnectionThreads.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <chrono>
#include <system_error>

namespace testsupport {

namespace {

constexpr std::uint32_t retryMillis = 50;

} // namespace

void serverLog(const base::core::String& prefix, const base::core::String& message)
{
    base::core::StringBuilder line("appserver: ");
    line << prefix << message;
    base::core::standardError->writeLine(line.toString());
}

ConnectionThreads::~ConnectionThreads()
{
    quit();
    std::list<Connection> connections;
    {
        // Swapped out under the lock but joined without it, because each thread still needs mutex_
        // to mark its end. A list swap keeps the elements in place, so the threads' references
        // stay good.
        std::lock_guard<std::mutex> lock(mutex_);
        connections.swap(connections_);
    }
    for (Connection& connection : connections)
        connection.thread.join();
}

std::int32_t ConnectionThreads::listen(std::int32_t port)
{
    listener_ = base::core::ServerSocket::listenLocal(port);
    return listener_->getPort();
}

void ConnectionThreads::run()
{
    for (;;) {
        base::core::SmartPtr<base::core::Socket> socket;
        try {
            socket = listener_->accept();
        } catch (const base::core::IOException& e) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (quitting_)
                    return; // closed by quit
            }
            serverLog("could not accept: ", e.getMessage());
            std::this_thread::sleep_for(std::chrono::milliseconds(retryMillis));
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (quitting_)
            return;
        // Ended connections go first, so that they don't count towards the limit below.
        joinEnded(lock);
        if (connections_.size() >= maxConnections) {
            serverLog("connection closed: ", "too many connections");
            continue;
        }
        Connection& connection = connections_.emplace_back();
        connection.socket = socket;
        try {
            // The lock is held until the thread is stored, so no entry can be marked ended before
            // it has a thread to join.
            connection.thread = std::thread([this, &connection] {
                serve_(connection.socket);
                std::lock_guard<std::mutex> ending(mutex_);
                connection.ended = true;
            });
        } catch (const std::system_error& e) {
            // The entry has no thread, and joining it later would throw.
            connections_.pop_back();
            serverLog("connection closed: ", base::core::String::fromUtf8(e.what()));
        }
    }
}

void ConnectionThreads::joinEnded(std::unique_lock<std::mutex>& lock)
{
    std::list<Connection> ended;
    for (auto it = connections_.begin(); it != connections_.end();) {
        // Taken before the splice, after which the iterator belongs to the other list.
        auto next = std::next(it);
        if (it->ended)
            ended.splice(ended.end(), connections_, it);
        it = next;
    }
    if (ended.empty())
        return;
    lock.unlock();
    for (Connection& connection : ended)
        connection.thread.join();
    lock.lock();
}

std::size_t ConnectionThreads::count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return connections_.size();
}

void ConnectionThreads::quit()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set before the listener is closed, so that run can tell this close from a failed accept.
        quitting_ = true;
        for (Connection& connection : connections_)
            connection.socket->shutdownReceiving();
    }
    if (listener_)
        listener_->close();
}

} // namespace testsupport
