/*
 * Sorts incoming connections by the service request that each opens with, and hands them to the
 * configuration's server, a document's server, the MIDI receiver or the control loop. serve does
 * the sorting and keeps the books: which services arrived, which sockets are open, and what was
 * live when a service last arrived. Control commands read these records and the MIDI bytes from
 * other threads, so they are kept under mutex_, and changed_ wakes the commands that wait for them
 * to change. listen comes before run, and quit ends both the accepting and the servers.
 */
#include "testsupport/appserver/KavelServer.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <charconv>
#include <chrono>
#include <cstring>
#include <optional>

namespace testsupport {

using base::core::SmartPtr;
using base::core::String;

namespace {

const std::string midiServiceName = "ControlSurfaceService";
const std::string configurationServiceName = "engine_configuration";

// The whole text has to be a decimal number that fits: "7" and "-1" are read, while "", "7x", "+7"
// and " 7" give nothing.
std::optional<std::int64_t> numberOf(const std::string& text)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Runs of spaces count as one separator, so "closed  7" gives two words and a blank line gives
// none.
std::vector<std::string> wordsOf(const std::string& text)
{
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::size_t end = space == std::string::npos ? text.size() : space;
        if (end > at)
            words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

} // namespace

KavelServer::KavelServer(const SmartPtr<olvest::core::Model>& model,
                         const SmartPtr<olvest::core::ModelObject>& configuration,
                         std::map<std::int32_t, SmartPtr<olvest::core::ModelObject>> documents,
                         Options options)
    : model_(model), options_(std::move(options))
{
    ApplicationServer::Options configurationOptions;
    configurationOptions.refuseLogin = options_.refuseConfigurationLogin;
    configuration_ = std::make_unique<ApplicationServer>(model, configuration, configurationOptions);
    for (auto& [id, document] : documents) {
        ApplicationServer::Options documentOptions;
        // A document connection sends one mark byte ahead of its login, as DocumentConnection
        // does; the configuration's connection is set up without this option.
        documentOptions.engineMark = true;
        documents_[id] = std::make_unique<ApplicationServer>(model, document, documentOptions);
    }
    // Without a name there is no meter memory, and the meter commands answer with an error.
    if (!options_.meterMemory.empty()) {
        meterMemory_ = std::make_unique<base::core::SharedMemory>(options_.meterMemorySize);
        meterMemory_->createOrTakeOver(String::fromUtf8(options_.meterMemory.c_str()),
                                       options_.meterMemorySize);
    }
}

KavelServer::~KavelServer()
{
    quit();
}

std::int32_t KavelServer::listen(std::int32_t port)
{
    return connections_.listen(port);
}

void KavelServer::run()
{
    connections_.run();
}

void KavelServer::quit()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        changed_.notify_all();
    }
    // The "quit" command gets here on the thread of its own control connection. That works because
    // this call only stops accepting and reading: it joins no thread, and "bye" can still be
    // written.
    connections_.quit();
    configuration_->quit();
    for (auto& [id, document] : documents_)
        document->quit();
}

void KavelServer::note(const std::string& arrival)
{
    std::lock_guard<std::mutex> lock(mutex_);
    arrivals_.push_back(arrival);
    changed_.notify_all();
}

ApplicationServer* KavelServer::serviceOf(const std::string& name)
{
    if (name == configurationServiceName)
        return configuration_.get();
    // Documents go by their id in decimal, so "7" finds document 7. The map is filled in the
    // constructor and only looked up afterwards, hence no lock.
    if (const std::optional<std::int64_t> id = numberOf(name)) {
        const auto found = documents_.find(static_cast<std::int32_t>(*id));
        if (found != documents_.end())
            return found->second.get();
    }
    return nullptr;
}

void KavelServer::serve(SmartPtr<base::core::Socket> socket)
{
    // Stays empty for control and refused connections, which are therefore left out of the records
    // and skipped by the clean-up at the end.
    std::string key;
    try {
        const base::core::Socket::ServiceRequest request = socket->readServiceRequest();
        // An id becomes text here, so that service 7 has the key "7", the same word that the
        // "closed" and "ended-before" commands take.
        const std::string name =
            request.byName ? request.serviceName.toUtf8() : std::to_string(request.serviceId);
        ApplicationServer* service = nullptr;
        bool control = false;
        bool known = true;
        if (request.byName && name == "control") {
            control = true;
        } else if (request.byName && name.rfind("control:", 0) == 0) {
            // Drops the eight characters of "control:", so "control:7" reaches the controls of
            // document 7, while plain "control" is for the server as a whole.
            service = serviceOf(name.substr(8));
            control = true;
            known = service != nullptr;
        } else if (request.byName && name == midiServiceName) {
            known = options_.midiService;
        } else {
            // The configuration is the one service here that can be asked for by name. A document
            // has to be asked for by id: the name "7" is refused, the id 7 is not.
            if (request.byName && name != configurationServiceName)
                known = false;
            else
                service = serviceOf(name);
            known = known && service != nullptr;
        }
        if (!known) {
            note("refused " + name);
            socket->answerServiceRequest("no such service");
            return;
        }
        socket->answerServiceRequest(String());
        if (!control) {
            note((request.byName ? "service " : "connection ") + name);
            key = name;
            std::lock_guard<std::mutex> lock(mutex_);
            std::set<std::string>& live = liveAtArrival_[key];
            // Each arrival replaces the service's earlier snapshot, so "ended-before" speaks of
            // the latest one.
            live.clear();
            for (const auto& [service, open] : openSockets_)
                if (!open->peerClosed())
                    live.insert(service);
            // Added after the snapshot, so that a connection does not find itself among the live
            // ones.
            openSockets_.emplace(key, socket);
        }
        // Control without a service is the server's own; with one, the service handles it and is
        // told so by the flag. What has neither is MIDI.
        if (control && !service)
            serveControl(socket);
        else if (service)
            service->serveAccepted(socket, control);
        else
            serveMidi(socket);
    } catch (const base::core::Exception&) {
        // The connection ended.
    }
    // Reached after a normal return and after the exception caught above, so the socket is taken
    // off the books either way. A service can have several connections open, so the entry is found
    // by its socket and not by the key alone.
    if (!key.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto [first, last] = openSockets_.equal_range(key);
        for (auto at = first; at != last; ++at) {
            if (at->second == socket) {
                openSockets_.erase(at);
                break;
            }
        }
        // Wakes a "closed" command that waits for this service.
        changed_.notify_all();
    }
}

void KavelServer::serveMidi(const SmartPtr<base::core::Socket>& socket)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        midiSocket_ = socket;
    }
    // A destructor does this because the read below can leave by an exception as well as by the
    // return.
    struct Forget
    {
        KavelServer& server;
        ~Forget()
        {
            std::lock_guard<std::mutex> lock(server.mutex_);
            server.midiSocket_ = nullptr;
        }
    } forget{*this};
    std::uint8_t buffer[4096];
    for (;;) {
        // Read without the lock, so that commands can go on while no bytes come.
        const std::uint64_t count = socket->getInputStream()->read(buffer, sizeof buffer);
        if (count == 0)
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        midiReceived_.append(reinterpret_cast<const char*>(buffer), count);
        changed_.notify_all();
    }
}

String KavelServer::midiCommand(const std::vector<std::string>& words)
{
    const std::string& verb = words[0];
    if (verb == "midi-send") {
        std::string bytes;
        std::string digits;
        // The digits may be split over words in any way: "midi-send 90 3c7f" sends the three bytes
        // 90, 3c and 7f.
        for (std::size_t i = 1; i < words.size(); ++i)
            digits += words[i];
        if (digits.size() % 2 != 0)
            return "error: odd number of hex digits";
        for (std::size_t i = 0; i < digits.size(); i += 2) {
            unsigned value = 0;
            const auto [stop, error] = std::from_chars(digits.data() + i, digits.data() + i + 2, value, 16);
            // A pair such as "9g" stops after one digit and is refused. All pairs are converted
            // before the write, so a bad one means that nothing is sent.
            if (error != std::errc() || stop != digits.data() + i + 2)
                return "error: not hex";
            bytes.push_back(static_cast<char>(value));
        }
        // The pointer is copied under mutex_ and written to without it, so a slow write does not
        // hold up the receiver. The second mutex keeps the bytes of two commands from mixing.
        SmartPtr<base::core::Socket> socket;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            socket = midiSocket_;
        }
        if (!socket)
            return "error: no MIDI connection";
        std::lock_guard<std::mutex> lock(midiWriteMutex_);
        try {
            socket->getOutputStream()->write(bytes.data(), bytes.size());
            socket->getOutputStream()->flush();
        } catch (const base::core::Exception& failure) {
            return String::fromUtf8(("error: " + failure.getMessage().toUtf8()).c_str());
        }
        return "ok";
    }
    const auto hexOf = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string hex;
        for (const char byte : bytes) {
            // The cast matters where char is signed: byte 90 would be negative there, and its
            // shifted value no index into the digits.
            hex.push_back(digits[static_cast<std::uint8_t>(byte) >> 4]);
            hex.push_back(digits[static_cast<std::uint8_t>(byte) & 15]);
        }
        return String::fromUtf8(hex.c_str());
    };
    std::unique_lock<std::mutex> lock(mutex_);
    // Shows the bytes not yet taken and leaves them in place; only "midi-take", below, removes
    // any.
    if (verb == "midi-received")
        return hexOf(midiReceived_);
    const std::optional<std::int64_t> count = words.size() > 1 ? numberOf(words[1]) : std::nullopt;
    const auto millis = words.size() > 2 ? ApplicationServer::waitOf(words[2]) : std::nullopt;
    if (!count || !millis || *count < 0)
        return String::fromUtf8(("error: expected a count and " + ApplicationServer::waitBound).c_str());
    const auto wanted = static_cast<std::size_t>(*count);
    // The wait gives up the lock, so serveMidi can append meanwhile. After a timeout nothing is
    // removed, and the answer shows what had come so far.
    if (!changed_.wait_for(lock, *millis, [&] { return midiReceived_.size() >= wanted; }))
        return String::fromUtf8(("timeout " + hexOf(midiReceived_).toUtf8()).c_str());
    // Takes from the front: with 90 3c 7f received, taking two answers "903c" and leaves 7f for
    // the next command.
    const std::string taken = midiReceived_.substr(0, wanted);
    midiReceived_.erase(0, wanted);
    return hexOf(taken);
}

void KavelServer::serveControl(const SmartPtr<base::core::Socket>& socket)
{
    // One answer for each line, in order. The loop ends with "bye", or by an exception from the
    // streams, which serve catches.
    for (;;) {
        const String line = socket->getInputStream()->readString();
        const String answer = command(line);
        socket->getOutputStream()->writeString(answer);
        socket->getOutputStream()->flush();
        if (answer == String("bye"))
            return;
    }
}

String KavelServer::command(const String& line)
{
    const std::vector<std::string> words = wordsOf(line.toUtf8());
    const std::string verb = words.empty() ? std::string() : words[0];
    if (verb == "arrivals") {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string text;
        for (const std::string& arrival : arrivals_)
            text += arrival + "\n";
        return String::fromUtf8(text.c_str());
    }
    if (verb == "meter-read" || verb == "meter-write") {
        // -1 for a missing or unreadable offset (g++ 12 misreads an optional here as uninitialized).
        const std::int64_t offset = words.size() > 1 ? numberOf(words[1]).value_or(-1) : -1;
        const std::size_t bytes = verb == "meter-read" ? sizeof(double) : sizeof(std::int32_t);
        // The sign is checked before the offset is made unsigned. The whole value has to fit: in a
        // memory of 64 bytes, a double of 8 can be read at 56 but not at 57.
        if (!meterMemory_ || offset < 0 || std::uint64_t(offset) + bytes > meterMemory_->getSize())
            return "error: no such place in the meter memory";
        auto* at = static_cast<std::byte*>(meterMemory_->getView()) + offset;
        if (verb == "meter-read") {
            double value = 0;
            // Copied bytewise, as the offset need not be aligned for a double.
            std::memcpy(&value, at, sizeof value);
            // Gives six decimals, so 0.5 is answered as "0.500000".
            return String::fromUtf8(std::to_string(value).c_str());
        }
        const std::optional<std::int64_t> value = words.size() > 2 ? numberOf(words[2]) : std::nullopt;
        if (!value)
            return "error: expected a value";
        const auto stored = static_cast<std::int32_t>(*value);
        std::memcpy(at, &stored, sizeof stored);
        return "ok";
    }
    if (verb == "closed") {
        // Asking for the third word also makes sure that words[1], used below, is there.
        const auto millis = words.size() > 2 ? ApplicationServer::waitOf(words[2]) : std::nullopt;
        if (!millis)
            return String::fromUtf8(
                ("error: expected a service and " + ApplicationServer::waitBound).c_str());
        std::unique_lock<std::mutex> lock(mutex_);
        // Closed means that the service has connected at least once and has no socket open now.
        // One that never arrived runs into the time limit and is answered "open".
        const bool closed = changed_.wait_for(
            lock, *millis, [&] { return liveAtArrival_.count(words[1]) && !openSockets_.count(words[1]); });
        return closed ? "closed" : "open";
    }
    if (verb == "ended-before") {
        if (words.size() != 3)
            return "error: expected two services";
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = liveAtArrival_.find(words[1]);
        if (found == liveAtArrival_.end())
            return String::fromUtf8(("error: no connection of " + words[1] + " arrived").c_str());
        // The question is whether the second service had ended when the first last arrived. Only
        // the first must have arrived: a second one that never connected is not in the snapshot
        // and gives "yes".
        return found->second.count(words[2]) ? "no" : "yes";
    }
    if (verb == "midi-send" || verb == "midi-take" || verb == "midi-received")
        return midiCommand(words);
    if (verb == "quit") {
        quit();
        // The process is ended after "bye" without running destructors: the meter memory's name
        // goes now, or it would stay in /dev/shm. No command comes after quit.
        meterMemory_.reset();
        return "bye";
    }
    return "error: unknown command";
}

} // namespace testsupport
