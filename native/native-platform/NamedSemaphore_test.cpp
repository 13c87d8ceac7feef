/*
 * Drives the semaphore natives through JNI, within one process and against a peer process that
 * opens the same names. No native reports the current count, so the tests learn it by taking
 * counts until none is left. Each test makes its semaphores under unique names and disposes of the
 * handles at its end. The conversion from seconds to milliseconds is also tested alone, where its
 * limits can be checked without waiting.
 */
#include "base/core/Clock.h"
#include "base/core/Process.h"
#include "native/native-platform/Conversions.h"
#include "native/testsupport/JniTest.h"

#include <cmath>
#include <limits>
#include <thread>

namespace native {
namespace {

using testsupport::callStatic;
using testsupport::takeJavaException;

const std::string namedSemaphore = std::string(testsupport::nativePlatform) + "NamedSemaphore";

class NamedSemaphoreTest : public testsupport::JniTest
{
protected:
    jlong createServer(const std::string& name, jint count)
    {
        return callStatic<jlong>(env, namedSemaphore, "createServerNative", "(Ljava/lang/String;I)J",
                                 string(name), count);
    }
    // Takes a jstring so that tests can pass null or a name with a NUL inside, which the
    // std::string of createServer does not allow for.
    jlong createClient(jstring name)
    {
        return callStatic<jlong>(env, namedSemaphore, "createClientNative", "(Ljava/lang/String;)J", name);
    }
    void dispose(jlong handle) { callStatic<void>(env, namedSemaphore, "dispose", "(J)V", handle); }
    bool tryAquire(jlong handle)
    {
        return callStatic<jboolean>(env, namedSemaphore, "tryAquire", "(J)Z", handle);
    }
    bool timedAquire(jlong handle, double seconds)
    {
        return callStatic<jboolean>(env, namedSemaphore, "timedAquire", "(JD)Z", handle, seconds);
    }
    bool release(jlong handle, jint count)
    {
        return callStatic<jboolean>(env, namedSemaphore, "release", "(JI)Z", handle, count);
    }
    // Takes every count there is.
    int drain(jlong handle)
    {
        // Counting empties the semaphore, so a test that goes on has to release again before it
        // can take anything.
        int taken = 0;
        while (tryAquire(handle))
            ++taken;
        return taken;
    }
};

TEST_F(NamedSemaphoreTest, IsSharedWithAnotherProcess)
{
    const std::string nameA = uniqueName("a");
    const std::string nameB = uniqueName("b");
    const jlong a = createServer(nameA, 0);
    const jlong b = createServer(nameB, 0);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    // Starts at -1 so that a result never assigned cannot pass for the 0 of success.
    std::int32_t peerResult = -1;
    // The peer is run from a second thread because this one has to exchange counts with it while
    // it runs.
    std::thread peer([&] {
        peerResult =
            base::core::runProcess({base::core::String(TENVOL_NATIVE_PEER), base::core::String("semaphore"),
                                    base::core::String(nameA.c_str()), base::core::String(nameB.c_str())});
    });
    // Both semaphores start at 0, so this count can only come from the peer. The limit of 30 s
    // makes a peer that never starts a failed expectation here.
    EXPECT_TRUE(timedAquire(a, 30.0));
    EXPECT_TRUE(release(b, 1));
    // The first count on A is already taken, so this wait needs a second one from the peer. It
    // covers the wait without a limit.
    callStatic<void>(env, namedSemaphore, "aquire", "(J)V", a);
    // Joining comes before the result is read: until then the other thread may still be writing
    // it.
    peer.join();
    EXPECT_EQ(peerResult, 0);
    EXPECT_FALSE(tryAquire(a));
    EXPECT_FALSE(tryAquire(b)) << "the peer took B's count";
    dispose(a);
    dispose(b);
}

TEST_F(NamedSemaphoreTest, TimedWaitsTakeWhatIsFreeAndWaitTheirTruncatedMilliseconds)
{
    const jlong semaphore = createServer(uniqueName("timed"), 2);
    ASSERT_NE(semaphore, 0);
    // The two counts made above go to this wait and the next, which return without waiting; the
    // third finds none.
    EXPECT_TRUE(timedAquire(semaphore, 0.0));
    EXPECT_TRUE(timedAquire(semaphore, 0.0015));
    EXPECT_FALSE(timedAquire(semaphore, 0.0)) << "0.0 s only tries";
    const std::uint64_t start = base::core::currentTimeMicros();
    EXPECT_FALSE(timedAquire(semaphore, 0.0015));
    // Only the lower bound is checked, since a busy machine may wake the thread late. 0.0015 s is
    // 1.5 ms, truncated to 1 ms or 1000 microseconds.
    EXPECT_GE(base::core::currentTimeMicros() - start, 1000u) << "0.0015 s waits 1 ms";
    for (double seconds : {-1.0, -1e300, std::nan("")})
        EXPECT_FALSE(timedAquire(semaphore, seconds)) << seconds << " s waits 0 ms";
    dispose(semaphore);
}

TEST(WaitMillis, TruncatesAndKeepsToTheRangeOfAWait)
{
    // Covers both ends of the range: 0.0009 s is 0.9 ms and truncates to 0, NaN fails the
    // comparison with 0 and gives 0, and infinity stops at the largest count.
    const struct
    {
        double seconds;
        std::uint32_t millis;
    } cases[] = {
        {0.0, 0},
        {0.0015, 1},
        {0.0009, 0},
        {2.5, 2500},
        {-0.5, 0},
        {-1e300, 0},
        {std::nan(""), 0},
        {std::numeric_limits<double>::infinity(), 2147483647u},
        {1e300, 2147483647u},
        {2147483.647, 2147483647u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::waitMillis(c.seconds), c.millis) << c.seconds;
}

TEST_F(NamedSemaphoreTest, ReleaseBeyondTheMaximumCountIsRefusedAndChangesNothing)
{
    const jlong semaphore = createServer(uniqueName("release"), 1);
    ASSERT_NE(semaphore, 0);
    // With one count already there, adding 0x7fffffff would pass the maximum. The drain below
    // finds 1, so nothing was added in part.
    EXPECT_FALSE(release(semaphore, 0x7fffffff));
    EXPECT_FALSE(release(semaphore, 0));
    EXPECT_FALSE(release(semaphore, -1));
    EXPECT_EQ(drain(semaphore), 1);
    EXPECT_TRUE(release(semaphore, 3));
    EXPECT_EQ(drain(semaphore), 3);
    dispose(semaphore);
}

TEST_F(NamedSemaphoreTest, ClientOfAMissingNameRaisesTheBaseLibrarysText)
{
    EXPECT_EQ(createClient(string(uniqueName("missing"))), 0);
    const testsupport::JavaException pending = takeJavaException(env);
    EXPECT_EQ(pending.className, "java.io.IOException");
    EXPECT_EQ(pending.message, "Could not create named client semaphore: No such file or directory");
}

TEST_F(NamedSemaphoreTest, ServerOnAnExistingNameTakesItOverAndItsEndRemovesTheName)
{
    const std::string name = uniqueName("shared");
    const jlong first = createServer(name, 1);
    // The 5 is ignored because the name exists: the drain through this handle finds the 1 that the
    // first server set.
    const jlong second = createServer(name, 5);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_EQ(drain(second), 1) << "the count stays as it was";
    // Released through one handle and taken through the other, which shows that both reach the
    // same semaphore.
    EXPECT_TRUE(release(first, 1));
    EXPECT_TRUE(tryAquire(second));
    dispose(second);
    dispose(first);
    // With both servers disposed of, the name is gone, so a client can no longer open it.
    EXPECT_EQ(createClient(string(name)), 0);
    EXPECT_EQ(takeJavaException(env).className, "java.io.IOException");
}

TEST_F(NamedSemaphoreTest, NamesEndAtTheirFirstNulAndNullNamesRaiseNullPointerException)
{
    const std::string name = uniqueName("nul");
    const jlong server = createServer(name, 0);
    // The length 5 keeps the leading NUL and the four letters of "tail"; without it the literal
    // would end at the NUL.
    const jlong client = createClient(testsupport::javaString(env, std::u16string(name.begin(), name.end()) +
                                                                       std::u16string(u"\0tail", 5)));
    EXPECT_NE(client, 0);
    // A count released by the client and taken by the server shows that the cut name opened the
    // server's own semaphore, not another.
    EXPECT_TRUE(release(client, 1));
    EXPECT_TRUE(tryAquire(server));
    dispose(client);
    dispose(server);

    EXPECT_EQ(createClient(nullptr), 0);
    EXPECT_EQ(takeJavaException(env).className, "java.lang.NullPointerException");
    // Called directly because the createServer helper builds its Java string from a std::string
    // and so cannot pass null.
    EXPECT_EQ(
        callStatic<jlong>(env, namedSemaphore, "createServerNative", "(Ljava/lang/String;I)J", nullptr, 0),
        0);
    EXPECT_EQ(takeJavaException(env).className, "java.lang.NullPointerException");
    dispose(0);
}

} // namespace
} // namespace native
