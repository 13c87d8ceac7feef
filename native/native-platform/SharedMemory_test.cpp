/*
 * Drives the shared memory natives through JNI: a server creates a block by name, clients map it,
 * and views reach its bytes through a direct Java buffer. A handle of 0 means failure, and the
 * other handles stay valid until destroy. The tests cover sharing with a second process, several
 * mappings of one block in this process, and the exact line printed for each failure.
 */
#include "base/core/Process.h"
#include "native/testsupport/JniTest.h"

#include <cstdint>

namespace native {
namespace {

using testsupport::callStatic;

const std::string sharedMemory = std::string(testsupport::nativePlatform) + "SharedMemory";

// Wraps each native in a method with its JNI signature, so that the tests deal in names, sizes and
// handles.
class SharedMemoryTest : public testsupport::JniTest
{
protected:
    jlong createServer(const std::string& name, jlong size)
    {
        return callStatic<jlong>(env, sharedMemory, "createServerNative", "(Ljava/lang/String;J)J",
                                 string(name), size);
    }
    jlong createClient(const std::string& name, jlong size)
    {
        return callStatic<jlong>(env, sharedMemory, "createClientNative", "(Ljava/lang/String;J)J",
                                 string(name), size);
    }
    void destroy(jlong handle) { callStatic<void>(env, sharedMemory, "destroy", "(J)V", handle); }
    // The view behind getByteBuffer and the buffer's capacity.
    std::pair<std::uint8_t*, jlong> view(jlong handle)
    {
        // The buffer refers to the mapped block itself, so the returned pointer may be used only
        // until the handle is destroyed.
        jobject buffer =
            callStatic<jobject>(env, sharedMemory, "getByteBuffer", "(J)Ljava/nio/ByteBuffer;", handle);
        return {static_cast<std::uint8_t*>(env->GetDirectBufferAddress(buffer)),
                env->GetDirectBufferCapacity(buffer)};
    }
};

TEST_F(SharedMemoryTest, IsSharedWithAnotherProcess)
{
    const std::string name = uniqueName("block");
    constexpr jlong size = 4096;
    const jlong server = createServer(name, size);
    ASSERT_NE(server, 0);
    const auto [bytes, capacity] = view(server);
    ASSERT_EQ(capacity, size);
    // The cast keeps the low 8 bits. As 7 is odd, the pattern runs through all 256 byte values
    // before it repeats, and a shifted or partly mapped block stands out.
    for (jlong i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);
    // The peer opens the block by name and must exit with 0.
    EXPECT_EQ(base::core::runProcess({base::core::String(TENVOL_NATIVE_PEER),
                                      base::core::String("shared-memory"), base::core::String(name.c_str()),
                                      base::core::String(std::to_string(size).c_str())}),
              0);
    // The bytes must now be the complements of those written above, for instance 248 where 7
    // stood, which proves that the peer's writes arrive in this mapping.
    for (jlong i = 0; i < size; ++i)
        ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(~(i * 7))) << i;
    destroy(server);
}

TEST_F(SharedMemoryTest, ServerTakingOverClearsAndClientKeepsTheContents)
{
    const std::string name = uniqueName("takeover");
    const jlong first = createServer(name, 64);
    ASSERT_NE(first, 0);
    std::uint8_t* bytes = view(first).first;
    std::fill(bytes, bytes + 64, 0xAB);
    // A client may map less than the block holds, here 32 of 64 bytes.
    const jlong client = createClient(name, 32);
    ASSERT_NE(client, 0);
    EXPECT_EQ(view(client).second, 32);
    EXPECT_EQ(view(client).first[31], 0xAB) << "a client leaves the contents as they are";
    // The first server's mapping is still in place, so its pointer shows what the second one does
    // to the shared block.
    const jlong second = createServer(name, 16);
    ASSERT_NE(second, 0);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[15], 0);
    EXPECT_EQ(bytes[16], 0xAB) << "the server clears its size only";
    destroy(client);
    destroy(second);
    destroy(first);
    // Destroying the null handle must do nothing.
    destroy(0);
}

TEST_F(SharedMemoryTest, FailuresPrintOneLineAndGiveZero)
{
    const std::string name = uniqueName("small");
    const jlong server = createServer(name, 100);
    ASSERT_NE(server, 0);
    // The size limit is the largest int, 2147483647, so 2147483648 is the first size refused, and
    // 4294967296 would be 0 if it were cut to 32 bits. The last case names a block that exists,
    // which shows that the size is checked before anything is opened. Calling uniqueName twice
    // with the same word must give the same name, or the expected lines would not match.
    const struct
    {
        const char* what;
        bool server;
        std::string name;
        jlong size;
        std::string line;
    } cases[] = {
        {"larger client", false, name, 200,
         "Could not map shared memory with name \"" + name +
             "\" and size of 200: the block holds only 100 bytes\n"},
        {"missing name", false, uniqueName("missing"), 8,
         "Could not open shared memory with name \"" + uniqueName("missing") +
             "\" and size of 8: No such file or directory\n"},
        {"negative size", true, uniqueName("negative"), -8,
         "Could not create shared memory with name \"" + uniqueName("negative") +
             "\" and size of -8: the size is negative\n"},
        {"four gibibytes", true, uniqueName("large"), jlong{1} << 32,
         "Could not create shared memory with name \"" + uniqueName("large") +
             "\" and size of 4294967296: the size exceeds the largest Java buffer\n"},
        {"beyond a Java buffer", false, name, jlong{1} << 31,
         "Could not open shared memory with name \"" + name +
             "\" and size of 2147483648: the size exceeds the largest Java buffer\n"},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.server ? createServer(c.name, c.size) : createClient(c.name, c.size), 0) << c.what;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        EXPECT_FALSE(env->ExceptionCheck()) << c.what;
    }
    destroy(server);
}

} // namespace
} // namespace native
