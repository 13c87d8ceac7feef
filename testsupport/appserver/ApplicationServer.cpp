/*
 * Serves a document to a client over sockets while control connections steer and observe the
 * exchange. Each connection is sorted by its service request: control connections loop over
 * command, the others go through serveProtocol, which reads a login, answers it with the document
 * and then collects objects until reading fails. A session has two threads, the connection's own
 * as reader and a sender that drains the outgoing queue. Readers, senders and commands share the
 * session, the received texts and the counters under mutex_, and announce changes through
 * changed_, on which waiting commands sleep.
 */
#include "testsupport/appserver/ApplicationServer.h"

#include "olvest/protocol/requests/CompositeRequest.h"
#include "olvest/protocol/requests/SyncInvokeOperationRequest.h"
#include "olvest_protocol/LoginRequest.h"
#include "olvest_protocol/LoginResponse.h"
#include "olvest_protocol/OlvestProtocolModule.h"
#include "olvest_protocol/UserInfo.h"

#include "olvest/protocol/ProtocolModel.h"
#include "olvest/protocol/QueueCapacitySemaphore.h"

#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectData.h"
#include "olvest/io/ObjectGraph.h"
#include "olvest/io/SerializationFormat.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace testsupport {

using base::core::SmartPtr;
using base::core::String;
using olvest::core::ModelObject;

namespace {

// How long the sender blocks on the client's semaphore before it looks again whether the session
// has ended.
constexpr std::uint32_t pollMillis = 50;

olvest::protocol::ProtocolModel& protocolModel()
{
    return *olvest::protocol::ProtocolModel::instance();
}

olvest::protocol::OlvestProtocolModule& protocolModule()
{
    return *protocolModel().getProtocolModule();
}

// The longest wait a command may ask for.
constexpr std::int64_t maxWaitMillis = 600000;

// The whole of text as a decimal number from low to high; nothing for anything else.
std::optional<std::int64_t> numberOf(const std::string& text, std::int64_t low, std::int64_t high)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // The stop check refuses trailing characters: "12ms" stops at the "m". Empty text, leading
    // blanks and a "+" are errors of from_chars itself.
    if (error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

String error(const std::string& what)
{
    return String::fromUtf8(("error: " + what).c_str());
}

// Logs why a connection ended: nothing when the peer closed it (or a drop closed it here), else the
// reason.
void logEnd(const char* what, const base::core::Exception& e)
{
    if (dynamic_cast<const base::core::ConnectionClosedException*>(&e))
        return;
    const String reason = e.getMessage();
    serverLog(what, reason.isEmpty() ? String("(no reason given)") : reason);
}

} // namespace

const std::string ApplicationServer::waitBound = "a time from 0 to " + std::to_string(maxWaitMillis) + " ms";

std::optional<std::chrono::milliseconds> ApplicationServer::waitOf(const std::string& text)
{
    if (const std::optional<std::int64_t> millis = numberOf(text, 0, maxWaitMillis))
        return std::chrono::milliseconds(*millis);
    return std::nullopt;
}

// The state of one login. session_ keeps it after its end, so that commands can still ask about
// it, until the next login replaces it. The queue, the flags and held are read and written under
// mutex_ once the session is published.
struct ApplicationServer::Session
{
    SmartPtr<base::core::Socket> socket;
    SmartPtr<olvest::core::CompactBinaryObjectOutput> output;
    // The client's semaphore: one count per object sent.
    std::unique_ptr<base::core::Semaphore> responseQueue;
    // Ours: one count back per object read.
    std::unique_ptr<base::core::Semaphore> requestQueue;
    String userName;
    String responseQueueName;
    // What the sender writes next: an object, or raw bytes (a peer that breaks the protocol).
    struct Outgoing
    {
        // Null marks an entry of raw bytes, which runSender writes without the object output or
        // the semaphore.
        SmartPtr<ModelObject> object;
        std::string bytes;
    };
    std::deque<Outgoing> outgoing;
    bool loggedIn = false;
    bool ended = false;
    // While this is set, the reader adds each count it owes the client to held in place of
    // releasing it.
    bool holding = false;
    std::int32_t held = 0;
    // serveProtocol joins it before it returns; destroying a thread that is still joinable would
    // terminate the process.
    std::thread sender;

    // Shuts both directions down but does not mark the session as ended. The reader does that once
    // its read fails, so the teardown stays on one thread.
    void drop()
    {
        socket->shutdownReceiving();
        socket->shutdownSending();
    }
};

// Until a sync-reply command replaces it, this void value answers synchronous calls.
ApplicationServer::ApplicationServer(const SmartPtr<olvest::core::Model>& model,
                                     const SmartPtr<ModelObject>& document, Options options)
    : model_(model), document_(document), options_(options),
      syncReply_("{ class : \"olvest_protocol.void_protocol_value\", data : { } }")
{
}

ApplicationServer::~ApplicationServer()
{
    quit();
}

std::int32_t ApplicationServer::listen(std::int32_t port)
{
    return connections_.listen(port);
}

void ApplicationServer::run()
{
    connections_.run();
}

std::size_t ApplicationServer::connectionThreads()
{
    return connections_.count();
}

void ApplicationServer::quit()
{
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Also releases the logins that hold-login keeps waiting in serveProtocol. The session is
        // dropped after the lock is released, and the shared pointer keeps it alive should a login
        // replace it meanwhile.
        quitting_ = true;
        session = session_;
        changed_.notify_all();
    }
    // Every connection stops reading, a silent one too; the one that asked to quit can still
    // answer.
    connections_.quit();
    if (session)
        session->drop();
}

void ApplicationServer::serveConnection(SmartPtr<base::core::Socket> socket)
{
    bool control = false;
    try {
        const base::core::Socket::ServiceRequest request = socket->readServiceRequest();
        socket->answerServiceRequest(String());
        // Both conditions count: any other request goes to the object protocol.
        control = request.byName && request.serviceName == String("control");
    } catch (const base::core::Exception& e) {
        logEnd("connection ended: ", e);
        return;
    }
    serveAccepted(socket, control);
}

void ApplicationServer::serveAccepted(const SmartPtr<base::core::Socket>& socket, bool control)
{
    try {
        if (control)
            serveControl(socket);
        else
            serveProtocol(socket);
    } catch (const base::core::Exception& e) {
        logEnd("connection ended: ", e);
    } catch (const std::exception& e) {
        // A connection's fault ends that connection, never the server.
        serverLog("connection ended: ", String::fromUtf8(e.what()));
    }
}

// Runs one session on the calling thread, from login to teardown. Until the sender starts, this
// thread is the sole writer to the connection, so the login response goes out ahead of every
// queued object.
void ApplicationServer::serveProtocol(const SmartPtr<base::core::Socket>& socket)
{
    if (options_.engineMark) {
        std::uint8_t mark = 0;
        if (socket->getInputStream()->read(&mark, 1) != 1 || mark != 1)
            throw base::core::IOException("expected the engine's mark ahead of the login");
    }
    auto session = std::make_shared<Session>();
    session->socket = socket;
    olvest::core::CompactBinaryObjectInput input(
        socket->getInputStream(), SmartPtr<olvest::core::Model>(&protocolModel()),
        SmartPtr<const olvest::core::ReadOptions>(&olvest::core::defaultReadOptions()));
    session->output = SmartPtr<olvest::core::CompactBinaryObjectOutput>(
        new olvest::core::CompactBinaryObjectOutput(socket->getOutputStream()));

    SmartPtr<ModelObject> loginObject = olvest::core::readObject(
        input, protocolModel(), protocolModule().loginRequestClass.get(), olvest::core::defaultReadOptions());
    auto* login = static_cast<olvest::protocol::LoginRequest*>(loginObject.get());
    // Returns before session_ is set, so a login command does not see a refused login.
    if (options_.refuseLogin) {
        serverLog("login refused: ", login->getUserName());
        socket->shutdownReceiving();
        socket->shutdownSending();
        return;
    }
    {
        // A test that changes the client's surroundings between its login and the answer.
        std::unique_lock<std::mutex> lock(mutex_);
        if (holdLogins_) {
            // Counted and announced before the wait, so that held-login can see it. The wait gives
            // up the mutex, which lets answer-login in, and quitting_ ends it so that a held login
            // cannot block the server's end.
            ++heldLogins_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !holdLogins_ || quitting_; });
            --heldLogins_;
        }
    }
    session->userName = login->getUserName().isEmpty() ? String("engine") : login->getUserName();
    session->responseQueueName = login->getResponseQueueCapacitySemaphoreName();
    if (!session->responseQueueName.isEmpty()) {
        try {
            // When this fails, responseQueue stays null and the sender writes objects without
            // taking a count first.
            session->responseQueue = base::core::Semaphore::openNamedClient(session->responseQueueName);
        } catch (const base::core::IOException& e) {
            serverLog("no response-queue semaphore: ", e.getMessage());
        }
    }
    String requestQueueName;
    if (options_.flowControl) {
        requestQueueName = olvest::protocol::newQueueCapacitySemaphoreName();
        // Created before the response that carries its name is written, so that it exists by the
        // time the client learns of it.
        session->requestQueue =
            base::core::Semaphore::createNamedServer(requestQueueName, options_.queueCapacity);
    }

    {
        SmartPtr<olvest::protocol::LoginResponse> response = olvest::protocol::LoginResponse::newInstance();
        // The response holds the document's bytes while it is written, and gives them back after.
        std::vector<std::int8_t>& documentData =
            protocolModule().loginResponseClass->documentData->getValueStorage(response.get());
        // The reference is to the response's own storage, so the bytes are moved in rather than
        // copied.
        documentData = takeDocumentBytes();
        // Returns the bytes even when writing the response throws. Declared after the response, it
        // is destroyed before it, while the storage it refers to still exists.
        struct GiveBack
        {
            ApplicationServer& server;
            std::vector<std::int8_t>& bytes;
            ~GiveBack() { server.giveBackDocumentBytes(std::move(bytes)); }
        } giveBack{*this, documentData};
        response->setActualUserName(session->userName);
        response->setUserId(1);
        // The other users of the document: the application's own.
        SmartPtr<olvest::protocol::UserInfo> application = olvest::protocol::UserInfo::newInstance();
        application->setUserName("application");
        application->setUserId(0);
        response->insertUser(application.get(), 0);
        response->setRequestQueueCapacitySemaphoreName(requestQueueName);
        olvest::core::writeObject(response.get(), *session->output, olvest::core::defaultWriteOptions());
        session->output->flush();
    }

    std::shared_ptr<Session> previous;
    {
        // Published only once the response has been written and flushed, so a login command that
        // reports this session does so after the answer went out. Texts of the earlier session
        // that nobody fetched are discarded, and counting starts again at 0.
        std::lock_guard<std::mutex> lock(mutex_);
        previous = session_;
        session_ = session;
        session->loggedIn = true;
        received_.clear();
        sent_ = 0;
        changed_.notify_all();
    }
    // The new login takes over. The earlier session's own thread notices the drop and tears that
    // session down.
    if (previous)
        previous->drop();
    // The captured shared pointer keeps the session alive for the raw pointer runSender works
    // with. Objects queued since the session was published are not missed, as runSender looks at
    // the queue before it sleeps.
    session->sender = std::thread([this, session] { runSender(session.get()); });

    const olvest::core::ClassDefinition* anyObject = protocolModel().getCoreModule()->getObjectClass();
    try {
        for (;;) {
            SmartPtr<ModelObject> object = olvest::core::readObject(input, protocolModel(), anyObject,
                                                                    olvest::core::defaultReadOptions());
            // Converted before the lock is taken, so that a large object does not hold up commands
            // and the sender.
            const String text =
                olvest::json_io::writeObjectToText(object.get(), olvest::core::defaultWriteOptions());
            std::lock_guard<std::mutex> lock(mutex_);
            received_.push_back(text);
            // Queued ahead of any reply, so with echo on the client gets its own call back first
            // and then the answer.
            if (echo_)
                session->outgoing.push_back({object, {}});
            // The reply text is read anew for each call, so a changed sync-reply applies from the
            // next call on and each answer is an object of its own.
            if (isSyncCall(object.get()) && syncReply_ != String("none")) {
                session->outgoing.push_back(
                    {olvest::json_io::readObjectFromText(syncReply_, protocolModel(), anyObject,
                                                         olvest::core::defaultReadOptions()),
                     {}});
            }
            if (session->requestQueue) {
                if (session->holding)
                    ++session->held;
                else
                    session->requestQueue->release(1);
            }
            changed_.notify_all();
        }
    } catch (const base::core::Exception& e) {
        logEnd("protocol session ended: ", e);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Must come before the join: the sender leaves its waits only when it sees this flag. The
        // drop below then also ends a write that is blocked on the socket.
        session->ended = true;
        changed_.notify_all();
    }
    session->drop();
    session->sender.join();
    std::lock_guard<std::mutex> lock(mutex_);
    // Released only after the join, because the sender uses responseQueue without the lock. The
    // ended and quit commands wait for both pointers to be null, hence the second notification.
    session->requestQueue.reset();
    session->responseQueue.reset();
    changed_.notify_all();
}

// The first login finds nothing written, so it serializes the document here and
// giveBackDocumentBytes keeps the result. A later login on its own borrows those bytes. One that
// arrives while they are lent serializes a copy of its own.
std::vector<std::int8_t> ApplicationServer::takeDocumentBytes()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (documentBytesWritten_ && !documentBytesLent_) {
            // From here until the return documentBytes_ is moved from, and this flag keeps another
            // login from taking it.
            documentBytesLent_ = true;
            return std::move(documentBytes_);
        }
    }
    // The first login, or one beside another that has them: written afresh.
    std::vector<std::uint8_t> bytes;
    // Done without the lock, so commands and other connections go on during a long write.
    olvest::core::CompactBinarySerializationFormat format;
    olvest::core::writeObjectToData(document_.get(), bytes, format,
                                    olvest::core::allPropertiesWriteOptions());
    return std::vector<std::int8_t>(bytes.begin(), bytes.end());
}

// With two logins holding bytes, the first to finish has its bytes kept and clears the lent flag;
// the second then finds the server supplied and its bytes are dropped. Either set will do, since
// both were written from the same document.
void ApplicationServer::giveBackDocumentBytes(std::vector<std::int8_t>&& bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (documentBytesWritten_ && !documentBytesLent_)
        return; // the server has its bytes already: these were a login's own
    documentBytes_ = std::move(bytes);
    documentBytesWritten_ = true;
    documentBytesLent_ = false;
}

// Takes one entry at a time under the lock and writes it outside, so a slow client does not block
// commands. It returns when the session has ended or a write fails.
void ApplicationServer::runSender(Session* session)
{
    for (;;) {
        Session::Outgoing next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return session->ended || !session->outgoing.empty(); });
            // Checked ahead of the queue: entries still waiting when the session ends are not
            // sent.
            if (session->ended)
                return;
            next = std::move(session->outgoing.front());
            session->outgoing.pop_front();
        }
        const SmartPtr<ModelObject>& object = next.object;
        if (!object) {
            try {
                // Each object before this one was flushed, so writing straight to the stream keeps
                // the bytes in their place in the queue.
                session->socket->getOutputStream()->write(next.bytes.data(), next.bytes.size());
                session->socket->getOutputStream()->flush();
            } catch (const base::core::Exception& e) {
                serverLog("could not send: ", e.getMessage());
                session->drop();
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            ++sent_;
            changed_.notify_all();
            continue;
        }
        if (session->responseQueue) {
            // The thread cannot wait for the semaphore and for changed_ at once, so it wakes every
            // 50 ms to check for the end. Otherwise a client that gives no count back would keep
            // serveProtocol waiting in its join.
            while (!session->responseQueue->tryAcquire(pollMillis)) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (session->ended)
                    return;
            }
        }
        try {
            olvest::core::writeObject(object.get(), *session->output, olvest::core::defaultWriteOptions());
            session->output->flush();
        } catch (const base::core::Exception& e) {
            serverLog("could not send: ", e.getMessage());
            // Makes the reader's read fail as well; the reader then marks the session as ended and
            // joins this thread.
            session->drop();
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ++sent_;
        changed_.notify_all();
    }
}

// Looks into composites at any depth. The result is one yes or no for the whole object, so a
// composite with two synchronous calls still gets a single reply.
bool ApplicationServer::isSyncCall(ModelObject* object) const
{
    if (object->isInstanceOf(protocolModule().syncInvokeOperationRequestClass.get()))
        return true;
    if (!object->isInstanceOf(protocolModule().compositeRequestClass.get()))
        return false;
    auto* composite = static_cast<olvest::protocol::CompositeRequest*>(object);
    for (std::int32_t i = 0; i < composite->requestsCount(); ++i) {
        if (isSyncCall(composite->requestAt(i)))
            return true;
    }
    return false;
}

void ApplicationServer::serveControl(const SmartPtr<base::core::Socket>& socket)
{
    for (;;) {
        const String line = socket->getInputStream()->readString();
        const String answer = command(line);
        socket->getOutputStream()->writeString(answer);
        socket->getOutputStream()->flush();
        // Checked after the flush, so that the answer to quit goes out before the connection ends.
        if (answer == String("bye"))
            return;
    }
}

// Walks the path one name at a time from the document's root; an empty path names the root itself.
// For "a.b" (size 3) the first round cuts 0 to 1 and moves from to 2; the second finds no dot,
// cuts 2 to 3 and moves from to 4, which ends the loop.
String ApplicationServer::idOf(const std::string& path) const
{
    ModelObject* object = document_.get();
    std::size_t from = 0;
    while (!path.empty() && from <= path.size()) {
        // Without a further dot, find returns npos; the minimum turns that into the end of the
        // path.
        const std::size_t dot = std::min(path.find('.', from), path.size());
        const std::string name = path.substr(from, dot - from);
        const auto* relationship = dynamic_cast<const olvest::core::OneToOneRelationshipDefinition*>(
            object->getDefinition()->findRelationshipByName(String::fromUtf8(name.c_str())));
        if (!relationship)
            return error("no one-to-one relationship " + name + " on the way to " + path);
        if (relationship->getCount(object) == 0)
            return "none";
        object = relationship->getItem(object, 0);
        from = dot + 1;
    }
    // A client registers the root and its tree only: an object that only a shared or weak reference
    // reaches has no id it can be named by.
    std::vector<ModelObject*> tree{document_.get()};
    document_->getDescendants(tree);
    if (std::find(tree.begin(), tree.end(), object) == tree.end())
        return error(path + " lies outside the document's tree");
    return String(std::to_string(object->getObjectId()).c_str());
}

String ApplicationServer::queueObject(const String& objectText, std::int64_t copies)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Spares reading a large text when there is nobody to send it to.
        if (!session_ || session_->ended)
            return "error: no session";
    }
    SmartPtr<ModelObject> object;
    try {
        object = olvest::json_io::readObjectFromText(objectText, protocolModel(),
                                                     protocolModel().getCoreModule()->getObjectClass(),
                                                     olvest::core::defaultReadOptions());
    } catch (const base::core::Exception& e) {
        base::core::StringBuilder answer("error: ");
        answer << e.getMessage();
        return answer.toString();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Asked again because the lock was free while the text was read: the session may have ended or
    // been replaced since.
    if (!session_ || session_->ended)
        return "error: no session";
    // The copies are references to one object, which the sender writes once per entry.
    for (std::int64_t i = 0; i < copies; ++i)
        session_->outgoing.push_back({object, {}});
    changed_.notify_all();
    return "ok";
}

// The two send verbs are handled before mutex_ is taken, since queueObject locks it itself and the
// mutex is not recursive. The other verbs run with the lock held, and their timed waits give it up
// while they sleep.
String ApplicationServer::command(const String& line)
{
    // A send's object text (an edit's, large) is cut from the line as it came: no UTF-8 round trip.
    const auto wordEnd = [&line](std::int64_t from) {
        // Gives the index of the next space, or the line's length. In "send-repeat 3 TEXT" the
        // verb ends at 11, the count lies from 12 to 13 and the text starts at 14.
        while (from < line.length() && line[from] != ' ')
            ++from;
        return from;
    };
    const std::int64_t verbEnd = wordEnd(0);
    const String sendVerb = line.substring(0, verbEnd);
    if (sendVerb == String("send"))
        return queueObject(line.substring(verbEnd + 1), 1);
    if (sendVerb == String("send-repeat")) {
        const std::int64_t countEnd = wordEnd(verbEnd + 1);
        const std::optional<std::int64_t> count =
            numberOf(line.substring(verbEnd + 1, countEnd).toUtf8(), 1, maxRepeat);
        if (!count)
            return error("expected a count from 1 to " + std::to_string(maxRepeat));
        return queueObject(line.substring(countEnd + 1), *count);
    }
    const std::string text = line.toUtf8();
    const std::size_t space = text.find(' ');
    const std::string verb = text.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : text.substr(space + 1);
    std::unique_lock<std::mutex> lock(mutex_);
    if (verb == "login") {
        const std::optional<std::chrono::milliseconds> time = waitOf(rest);
        if (!time)
            return error("expected " + waitBound);
        // An earlier session still counts even after it has ended, so this does not wait for a new
        // login. Its request semaphore is gone by then, and the name comes back empty.
        if (!changed_.wait_for(lock, *time, [&] { return session_ && session_->loggedIn; }))
            return "none";
        base::core::StringBuilder answer("user=");
        answer << session_->userName << " response-semaphore=" << session_->responseQueueName
               << " request-semaphore="
               << (session_->requestQueue ? session_->requestQueue->getName() : String());
        return answer.toString();
    }
    if (verb == "send-bytes") {
        std::string bytes;
        for (std::size_t i = 0; i < rest.size(); i += 2) {
            unsigned value = 0;
            const char* end = rest.data() + std::min(i + 2, rest.size());
            const auto [stop, failed] = std::from_chars(rest.data() + i, end, value, 16);
            // Each pair must be used up whole. For "4a0" the second round has the "0" alone and
            // stops at 3 where 4 is expected. Everything is decoded before anything is queued, so
            // a bad digit late in the text sends nothing.
            if (failed != std::errc() || stop != rest.data() + i + 2)
                return error("expected an even number of hex digits");
            bytes.push_back(static_cast<char>(value));
        }
        if (bytes.empty())
            return error("expected an even number of hex digits");
        if (!session_ || session_->ended)
            return "error: no session";
        session_->outgoing.push_back({nullptr, std::move(bytes)});
        changed_.notify_all();
        return "ok";
    }
    if (verb == "sent")
        return String(std::to_string(sent_).c_str());
    if (verb == "wait-sent") {
        const std::size_t split = rest.find(' ');
        const std::optional<std::int64_t> count =
            numberOf(rest.substr(0, split), 0, std::numeric_limits<std::int64_t>::max());
        // A missing time leaves this empty and is answered like a malformed one.
        const std::optional<std::chrono::milliseconds> time =
            split == std::string::npos ? std::nullopt : waitOf(rest.substr(split + 1));
        if (!count || !time)
            return error("expected a count and " + waitBound);
        // The result is not looked at: after a timeout the answer is the number reached so far,
        // and the caller compares.
        changed_.wait_for(lock, *time, [&] { return sent_ >= *count; });
        return String(std::to_string(sent_).c_str());
    }
    if (verb == "received") {
        const std::optional<std::chrono::milliseconds> time = waitOf(rest);
        if (!time)
            return error("expected " + waitBound);
        if (!changed_.wait_for(lock, *time, [&] { return !received_.empty(); }))
            return "none";
        const String first = received_.front();
        // Each text is handed out once, in order of arrival.
        received_.pop_front();
        return first;
    }
    if (verb == "id-of")
        return idOf(rest);
    if (verb == "sync-reply") {
        syncReply_ = String::fromUtf8(rest.c_str());
        return "ok";
    }
    if (verb == "echo") {
        // Every word other than "on" turns the echo off.
        echo_ = rest == "on";
        return "ok";
    }
    if (verb == "hold" || verb == "resume") {
        if (!session_)
            return "error: no session";
        session_->holding = verb == "hold";
        // With a capacity of 2, two objects read while holding bring held to 2 and leave the
        // client without a count; resume gives both back in one release. held is then cleared, so
        // a second resume gives back nothing more.
        if (!session_->holding && session_->requestQueue && session_->held > 0)
            session_->requestQueue->release(session_->held);
        session_->held = 0;
        return "ok";
    }
    if (verb == "hold-login" || verb == "answer-login") {
        holdLogins_ = verb == "hold-login";
        // Wakes the logins waiting in serveProtocol, which matters when the flag has just been
        // cleared.
        changed_.notify_all();
        return "ok";
    }
    if (verb == "held-login") {
        const std::optional<std::chrono::milliseconds> time = waitOf(rest);
        if (!time)
            return error("expected " + waitBound);
        return changed_.wait_for(lock, *time, [&] { return heldLogins_ > 0; }) ? "held" : "none";
    }
    if (verb == "drop") {
        if (session_)
            session_->drop();
        return "ok";
    }
    if (verb == "ended") {
        const std::optional<std::chrono::milliseconds> time = waitOf(rest);
        if (!time)
            return error("expected " + waitBound);
        const bool ended = changed_.wait_for(lock, *time, [&] {
            // The flag alone is set before the sender is joined. With both semaphores gone as
            // well, the teardown is through. No session at all counts as ended.
            return !session_ || (session_->ended && !session_->requestQueue && !session_->responseQueue);
        });
        return ended ? "ended" : "running";
    }
    if (verb == "quit") {
        // quit locks mutex_ itself, and the session's thread needs it to finish its teardown.
        lock.unlock();
        quit();
        lock.lock();
        // The limit keeps a teardown that hangs from holding back the answer for good.
        changed_.wait_for(lock, std::chrono::seconds(10), [&] {
            return !session_ || (session_->ended && !session_->requestQueue && !session_->responseQueue);
        });
        return "bye";
    }
    return "error: unknown command";
}

} // namespace testsupport
