// "test" and "test-local": every library under a path goes through the engine's routine (create,
// render a minute, editor, bank, programs, destroy) through a remote or an in-process proxy.
#include "pluginhost/PluginHostActions.h"
#include "pluginhost/PluginPrinters.h"

#include "pluginhost/lib/PluginException.h"
#include "pluginhost/lib/PluginHost.h"
#include "pluginhost/lib/PluginHostProxy.h"
#include "pluginhost/lib/RemotePluginHostProxy.h"

#include "base/core/CurrentProcess.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Path.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"
#include "base/core/Thread.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pluginhost {

using base::core::SmartPtr;
using base::core::String;
using base::core::StringBuilder;
using namespace std::chrono_literals;

namespace {

// How long the tester waits for one answer: past it the plug-in is taken as hung and its library
// fails, so that the run goes on.
constexpr auto replyLimit = 120s;

// Both kinds of host are created with this rate and the block size below, and the render thread
// uses the same rate to turn frames into seconds. Changing it here keeps them in step.
constexpr double testRate = 44100.0;
constexpr std::int32_t testBlockSize = 256;

const base::core::FileSystem& files()
{
    return base::core::LocalFileSystem::instance();
}

base::core::OutputStream& out()
{
    return *base::core::standardOutput;
}

void say(const char* text)
{
    out().writeLine(String::fromUtf8(text));
}

// Prefix and text are joined first and go out in one writeLine call, since the render thread and
// the testing thread both print.
void say(const char* prefix, const String& text, base::core::OutputStream& stream = out())
{
    StringBuilder line(prefix);
    line << text;
    stream.writeLine(line);
}

String withSuffix(const String& text, const String& suffix)
{
    StringBuilder result(text);
    result << suffix;
    return result.toString();
}

String withSuffix(const String& text, const char* suffix)
{
    return withSuffix(text, String::fromUtf8(suffix));
}

// failedPaths and failureMessages run in parallel: entry i of one belongs to entry i of the other,
// and the summary indexes both. Whoever adds a failed path must add exactly one message.
struct TestResults
{
    std::vector<String> failedPaths;
    std::vector<String> failureMessages;
    std::vector<String> passedPaths;
};

// Hands the one expected answer from the thread that delivers it to the testing thread.
class TestReplyHandler final : public PluginHostAsyncReplyHandler
{
public:
    void cancel() override {}
    void onReply(const SmartPtr<PluginHostReply>& reply) override
    {
        std::lock_guard lock(mutex_);
        // The flag, not reply_, marks an arrival, because a null reply is also an answer.
        hasReply_ = true;
        isError_ = false;
        reply_ = reply;
        arrived_.notify_all();
    }
    void onError(const String& message) override
    {
        std::lock_guard lock(mutex_);
        hasReply_ = true;
        isError_ = true;
        errorMessage_ = message;
        // Drops a reply that was never taken, so that it can't be mistaken for the answer to a
        // later request.
        reply_ = nullptr;
        arrived_.notify_all();
    }
    // PluginException for an error answer, and for none within the limit.
    SmartPtr<PluginHostReply> takeReply()
    {
        std::unique_lock lock(mutex_);
        // The predicate covers an answer that arrived before the wait began as well as spurious
        // wake-ups.
        if (!arrived_.wait_for(lock, replyLimit, [this] { return hasReply_; })) {
            // Remembered past the exception, so that testPlugin can tell a silent host from one
            // that answered with an error.
            timedOut_ = true;
            throw PluginException(String::fromUtf8("No reply from the plug-in host in time"));
        }
        // Cleared on taking, so one handler serves several requests in turn, first the creation
        // and then the bank. This works only while a single request is outstanding, as a second
        // answer would overwrite the first.
        hasReply_ = false;
        if (isError_) {
            isError_ = false;
            throw PluginException(errorMessage_);
        }
        return std::move(reply_);
    }
    SmartPtr<PluginHostReply> waitForReply()
    {
        say("Waiting for reply...");
        SmartPtr<PluginHostReply> reply = takeReply();
        // The reply may be null, so its class name is asked for only when there is one.
        say("Got reply of type ", reply ? base::core::Object::className(*reply) : String::fromUtf8("none"));
        return reply;
    }

    bool timedOut() const noexcept { return timedOut_; }

private:
    SmartPtr<PluginHostReply> reply_;
    bool timedOut_ = false;
    bool hasReply_ = false;
    bool isError_ = false;
    String errorMessage_;
    std::condition_variable arrived_;
    std::mutex mutex_;
};

class TestRemotePluginHostProxyManager final : public RemotePluginHostProxyManager
{
public:
    void onProxyDied(RemotePluginHostProxy&, const String& reason, bool direct) override
    {
        StringBuilder line("Remote plugin process died ");
        line << (direct ? "on main thread" : "on a different thread to the main thread") << ": " << reason;
        base::core::standardError->writeLine(line);
    }
    std::int32_t currentWorkerIndex() override { return 0; }
};

// Prints whatever the plug-in reports while it is under test. Nothing is kept or changed in
// response, so notifications have no influence on whether a library passes.
class TestingNotificationListener final : public base::core::Object, public PluginHostNotificationListener
{
public:
    void updateAllParameters(UpdateAllParametersNotification& notification) override
    {
        printNotificationHeader(notification, out());
        if (notification.state())
            printPrograms(*notification.state(), out());
    }
    void updateParameter(UpdateParameterNotification& notification) override
    {
        printUpdateParameterNotification(notification, out());
    }
    void updateParameterDisplay(UpdateParameterDisplayNotification& notification) override
    {
        printUpdateParameterDisplayNotification(notification, out());
    }
    void beginOrEndEditParameter(BeginOrEndEditParameterNotification& notification) override
    {
        printBeginOrEndEditParameterNotification(notification, out());
    }
    void pluginWindowClosed(PluginWindowClosedNotification& notification) override
    {
        printNotificationHeader(notification, out());
    }
};

// Copies bytes instead of casting the pointer, so the offset needs no alignment and no aliasing
// rule is broken. The size written follows from T, which is why callers spell out types such as
// std::int64_t{0}.
template <typename T> void writeAt(std::uint8_t* record, std::size_t offset, T value)
{
    std::memcpy(record + offset, &value, sizeof value);
}

template <typename T> T readAt(const std::uint8_t* record, std::size_t offset)
{
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// Renders a minute of silence through the instance as fast as it goes, checking the guards after
// every block.
// Why a render's process call failed, by its negative result.
String renderFailure(std::int32_t result)
{
    switch (result) {
    case PluginAudioContext::hostGone:
        return String::fromUtf8("Communication lost with plugin host process");
    case PluginAudioContext::noWorkerPipe:
        return String::fromUtf8("No worker pipe to the plugin host process");
    default:
        return String::fromUtf8("The plugin host process did not answer in time");
    }
}

class TestAudioThread final : public base::core::Thread
{
public:
    // done points into testPlugin's stack frame and is set by this thread, so the thread must be
    // joined before that frame goes away and before the flag is read.
    TestAudioThread(SmartPtr<PluginAudioContext> context, bool* done)
        : Thread("Test audio thread"), context_(std::move(context)), done_(done)
    {
    }
    // Joins first, because run() still uses the members of this object.
    bool prepareForDeletion() override
    {
        join();
        return true;
    }
    void run() override
    {
        say("Running test audio engine");
        PluginAudioContext& context = *context_;
        std::uint8_t* time = context.timeInformation();
        writeAt(time, 0, testRate);
        writeAt(time, 8, 120.0);
        writeAt(time, 16, 0.0);
        writeAt(time, 24, 0.0);
        writeAt(time, 72, std::int64_t{0});
        writeAt(time, 84, std::uint16_t{4});
        writeAt(time, 86, std::uint16_t{4});
        // The input channels are cleared once, before the first block, and not written again here.
        // Channel c begins c times channelStride into the shared buffer.
        for (std::int32_t c = 0; c < context.inputCount(); ++c)
            std::memset(context.inputs() + std::size_t(c) * std::size_t(context.channelStride()), 0,
                        std::size_t(context.frameCapacity()) * sizeof(float));
        const std::int32_t frames = context.frameCapacity();
        // The division is cut to whole blocks. With a capacity of 256 frames, 60 / (256 / 44100)
        // is 10335.94, so 10335 blocks are rendered, just under a minute. They run without pacing,
        // so the real time taken depends on the plug-in.
        const auto blocks = static_cast<std::int64_t>(60.0 / (frames * (1.0 / testRate)));
        try {
            context.startProcessing();
            for (std::int64_t block = 0; block < blocks; ++block) {
                // The context raises nothing: a host that died, hung or cannot be reached answers
                // with a negative result, and the render fails as a failed pipe made it fail.
                if (const std::int32_t result = context.process(frames, true, false); result < 0)
                    throw PluginException(renderFailure(result));
                // Moves the time record on by the block just rendered, in seconds here and in
                // frames on the next line. For 256 frames that is about 0.0058 seconds.
                writeAt(time, 24, readAt<double>(time, 24) + frames / testRate);
                writeAt(time, 72, readAt<std::int64_t>(time, 72) + frames);
                // The guards are compared after every block, so the render stops at the first
                // block after which a guard byte differs, and the library fails.
                for (const std::uint8_t* guard : context.guards())
                    for (std::int32_t i = 0; i < PluginAudioContext::guardSize; ++i)
                        if (guard[i] != PluginAudioContext::guardByte)
                            throw PluginException(
                                String::fromUtf8("Plugin wrote outside of the supplied buffers."));
            }
            // The stop belongs to the test: done is set only after it, so a failure here fails the
            // library even though every block was rendered.
            context.stopProcessing();
            *done_ = true;
        } catch (const base::core::Exception& e) {
            // Only I/O and plug-in errors count as a failed render and are recorded; any other
            // exception is passed on.
            if (!dynamic_cast<const base::core::IOException*>(&e) &&
                !dynamic_cast<const PluginException*>(&e))
                throw;
            StringBuilder text("Error rendering audio: ");
            text << e.getMessage();
            error_ = text.toString();
            base::core::standardError->writeLine(error_);
            try {
                context.stopProcessing();
            } catch (const base::core::Exception&) {
                // The pipe that failed the block fails the stop too; the error is recorded already.
            }
        }
    }
    // To be read after join(), since run() writes the text without a lock.
    const String& error() const noexcept { return error_; }

private:
    SmartPtr<PluginAudioContext> context_;
    bool* done_;
    String error_;
};

// Holds the test routine and leaves the choice of host to getProxy, which is called once for each
// library. A subclass may hand out a fresh proxy every time or the same one again.
class TestProxyProvider
{
public:
    virtual ~TestProxyProvider() = default;
    virtual SmartPtr<PluginHostProxy> getProxy() = 0;

    // Returns the number of failed libraries, so 0 also covers a path with no libraries under it.
    // One library's failure is recorded in the results and the walk goes on.
    std::int32_t runTests(const String& path)
    {
        TestResults results;
        forEachPluginLibrary(path, [&](const String& library) { testPlugin(library, results); });
        printTestSummary(results, out());
        return static_cast<std::int32_t>(results.failedPaths.size());
    }

    // A reply did not come in time: the host may still be inside the plug-in.
    bool sawHang() const noexcept { return sawHang_; }

private:
    void testPlugin(const String& path, TestResults& results);
    static void printTestSummary(const TestResults& results, base::core::OutputStream& stream);

    TestReplyHandler& replies() { return *replies_; }
    // One per library, so that a late answer of a hung one never answers the next library.
    SmartPtr<TestReplyHandler> replies_;
    bool sawHang_ = false;
    // The proxy gets only a raw pointer to a listener, so every listener is kept until the
    // provider is destroyed, in case a notification arrives after its library's test has ended.
    std::vector<SmartPtr<TestingNotificationListener>> listeners_;
};

// Adds the library to exactly one of passedPaths and failedPaths. The render runs on its own
// thread while this one opens the editor, saves the bank and switches programs, so those calls are
// exercised during processing.
void TestProxyProvider::testPlugin(const String& path, TestResults& results)
{
    const String native = files().toNativePath(path);
    out().writeText("\n\n--------------------------------------------------------------------\n");
    out().writeLine(String());
    say("Testing plugin ", native);
    SmartPtr<PluginHostProxy> proxy;
    try {
        // A host that can't be obtained fails this library alone; nothing has been started yet, so
        // there is nothing to join.
        proxy = getProxy();
    } catch (const base::core::Exception& e) {
        results.failedPaths.push_back(native);
        StringBuilder message("Could not start plug-in host: ");
        message << e.getMessage();
        results.failureMessages.push_back(message.toString());
        return;
    }
    // Made before the try block, because the handler below asks replies() whether a wait timed
    // out.
    replies_ = SmartPtr<TestReplyHandler>::fromNew(new TestReplyHandler);
    bool done = false;
    SmartPtr<TestAudioThread> audio;
    bool audioJoined = false;
    try {
        // A bank beside the library is loaded with it when there is one: "Synth.so" looks for
        // "Synth.fxb". The test is made on the portable path, while the host receives native ones.
        const String preset = withSuffix(base::core::removeFileExtension(path), ".fxb");
        const String fileToLoad = files().isFile(preset) ? files().toNativePath(preset) : String();
        say("Creating plug-in instance");
        auto listener = SmartPtr<TestingNotificationListener>::fromNew(new TestingNotificationListener);
        listeners_.push_back(listener);
        const std::int32_t id = proxy->createPluginInstance(native, 0, fileToLoad, replies_, listener.get());
        SmartPtr<PluginHostReply> reply = replies().waitForReply();
        // The cast gives null for a null reply as well as for one of another type, and both fail
        // the library. created points into reply, which has to live until the editor check near
        // the end.
        auto* created = dynamic_cast<CreatePluginInstanceReply*>(reply.get());
        if (!created)
            throw PluginException(
                String::fromUtf8("The plug-in host answered the creation with no instance"));
        say("Successfully created plug-in instance");
        printCreatePluginInstanceReply(*created, out());
        done = false;
        audio = SmartPtr<TestAudioThread>::fromNew(new TestAudioThread(created->audioContext(), &done));
        audio->start();
        if (created->hasEditor()) {
            say("Opening plug-in GUI");
            proxy->openGui(id, 0, true, String::fromUtf8("Test"));
            say("Plugin GUI is open");
            std::this_thread::sleep_for(500ms);
        }
        // Saved under another name than the one loaded above, "Synth-test.fxb" beside "Synth.fxb",
        // so the test doesn't write over the bank it loads.
        const String bank = withSuffix(base::core::removeFileExtension(path), "-test.fxb");
        std::this_thread::sleep_for(100ms);
        say("Saving preset");
        proxy->savePreset(id, files().toNativePath(bank), replies_);
        // The reply itself isn't used, but waiting for it turns an error answer or a timeout into
        // an exception that fails the library.
        replies().waitForReply();
        const std::int32_t programs =
            created->state() ? static_cast<std::int32_t>(created->state()->programs.size()) : 0;
        // The count comes from the state in the creation reply, and a reply without state skips
        // the loop. The switches wait for no answer and are spaced 50 milliseconds apart.
        for (std::int32_t i = 0; i < programs; ++i) {
            std::this_thread::sleep_for(50ms);
            StringBuilder line("Setting current program number ");
            line.appendInt(i);
            out().writeLine(line);
            proxy->setCurrentProgram(id, i);
        }
        // Waits for the whole render. After it, done and the error text can be read without a
        // lock, and the editor and instance are taken down with no render running.
        audio->join();
        audioJoined = true;
        // Copied because the next line gives up the thread object that holds it.
        const String audioError = audio->error();
        audio.reset();
        if (created->hasEditor()) {
            say("Closing plug-in GUI");
            proxy->closeGui(id);
            say("Plugin GUI is closed");
        }
        say("Destroying plug-in instance");
        proxy->destroyPluginInstance(id);
        // Comes before the verdict, so an exception raised by the destruction or by the ping still
        // fails the library, even when the render succeeded.
        proxy->ping();
        say("Plugin instance destroyed");
        if (done) {
            results.passedPaths.push_back(native);
            StringBuilder line(native);
            line << " passed!";
            out().writeLine(line);
        } else {
            results.failedPaths.push_back(native);
            results.failureMessages.push_back(
                withSuffix(String::fromUtf8("Error rendering audio :"), audioError));
        }
    } catch (const base::core::Exception& e) {
        // Once set this stays set for the whole run, since the local provider's shutdown depends
        // on whether any library hung, not just the last.
        sawHang_ = sawHang_ || replies().timedOut();
        say("Could not test plug-in: ", e.getMessage(), *base::core::standardError);
        results.failedPaths.push_back(native);
        results.failureMessages.push_back(e.getMessage());
        // The render thread still points at the local done flag, so it has to end before this
        // function returns, whatever step failed.
        if (audio && !audioJoined) {
            say("Test failed waiting for test audio engine to complete");
            audio->join();
        }
    }
}

void TestProxyProvider::printTestSummary(const TestResults& results, base::core::OutputStream& stream)
{
    stream.writeLine(String::fromUtf8("Passed plugins:\n"));
    for (const String& path : results.passedPaths)
        say("    ", path, stream);
    if (!results.failedPaths.empty()) {
        stream.writeLine(String::fromUtf8("\n\nFailed plugins:\n"));
        for (std::size_t i = 0; i < results.failedPaths.size(); ++i) {
            StringBuilder line("    ");
            line << results.failedPaths[i] << ":      " << results.failureMessages[i];
            stream.writeLine(line);
        }
    }
    StringBuilder counts("\n\nPassed : ");
    counts.appendInt(static_cast<std::int32_t>(results.passedPaths.size()));
    counts << " Failed: ";
    counts.appendInt(static_cast<std::int32_t>(results.failedPaths.size()));
    stream.writeLine(counts);
}

class SandboxedTestProxyProvider final : public TestProxyProvider
{
public:
    explicit SandboxedTestProxyProvider(String programPath) : programPath_(std::move(programPath)) {}
    // Creates a new remote proxy for every library, so that one which brings down its host doesn't
    // take the next library's host with it. The proxy is given the address of manager_, which
    // outlives it because testPlugin lets go of the proxy before the provider ends.
    SmartPtr<PluginHostProxy> getProxy() override
    {
        return RemotePluginHostProxy::create(&manager_, programPath_, static_cast<std::int32_t>(testRate),
                                             testBlockSize, 1);
    }

private:
    String programPath_;
    TestRemotePluginHostProxyManager manager_;
};

// Runs the in-process host's loop. The host and its proxy are made and let go on this thread,
// which the host belongs to.
class LocalPluginHostRunThread final : public base::core::Thread
{
public:
    LocalPluginHostRunThread() : Thread("Test host main run thread") {}
    void run() override
    {
        auto host =
            SmartPtr<PluginHost>::fromNew(new PluginHost(static_cast<std::int32_t>(testRate), testBlockSize));
        auto proxy = SmartPtr<LocalPluginHostProxy>::fromNew(new LocalPluginHostProxy(host));
        // Set before the promise is fulfilled, so a thread that has returned from proxy() can call
        // quit().
        host_ = host.get();
        ready_.set_value(proxy);
        // Stays here until quit(). The two locals are then released in reverse order, the proxy
        // before the host it works on.
        host->runMessageLoop();
    }
    // Blocks until run() has made the proxy. It may be called once only, because a promise gives
    // out its future a single time; getProxy keeps to that by storing the result.
    SmartPtr<LocalPluginHostProxy> proxy() { return ready_.get_future().get(); }
    void quit() { host_->quit(); }

private:
    std::promise<SmartPtr<LocalPluginHostProxy>> ready_;
    PluginHost* host_ = nullptr;
};

class LocalTestProxyProvider final : public TestProxyProvider
{
public:
    SmartPtr<PluginHostProxy> getProxy() override
    {
        // The thread and host are made for the first library and shared by all later ones. If no
        // library is found, they are never started.
        if (!thread_) {
            thread_ = SmartPtr<LocalPluginHostRunThread>::fromNew(new LocalPluginHostRunThread);
            thread_->start();
            proxy_ = thread_->proxy();
        }
        return proxy_;
    }
    ~LocalTestProxyProvider() override
    {
        // A host still inside a hung plug-in never ends its loop: the process ends without it.
        if (!thread_ || sawHang())
            return;
        // Gives up this side's reference before the loop is told to end, so that the proxy is let
        // go on the host's thread. The join also ends the host before the base class releases the
        // listeners it may still call.
        proxy_.reset();
        thread_->quit();
        thread_->join();
    }

private:
    SmartPtr<LocalPluginHostRunThread> thread_;
    SmartPtr<LocalPluginHostProxy> proxy_;
};

} // namespace

std::int32_t testPluginSandboxed(const String& path)
{
    // The children are this very program, whatever the command line called it.
    SandboxedTestProxyProvider provider(base::core::executablePath());
    return provider.runTests(path);
}

std::int32_t testPluginLocal(const String& path)
{
    LocalTestProxyProvider provider;
    const std::int32_t failed = provider.runTests(path);
    // Must come before the provider goes out of scope, because a hung host thread can't be joined.
    // The count is capped since an exit status keeps only eight bits: 256 failures would read as
    // 0, a success.
    if (provider.sawHang())
        endProcessAtOnce(std::min(failed, 255));
    return failed;
}

} // namespace pluginhost
