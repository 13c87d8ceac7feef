/*
 * Checks shared memory blocks by mapping the same name more than once, within this process and
 * from a peer process, and comparing the bytes seen through each view. A creator makes the block
 * and owns its name, openers attach to it, and a taker adopts both the block and the duty to
 * remove the name. Scopes are used to end one party at a chosen moment, after which a further open
 * shows whether the name is still there. Failures are compared by message text, in full or by
 * their opening words.
 */
#include "base/core/SharedMemory.h"

#include "base/core/Exception.h"
#include "base/core/Process.h"
#include "base/core/SmartPtr.h"
#include "base/core/StringBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace base::core {
namespace {

String uniqueName(const char* what)
{
    return String((std::string("tenvol-test-") + what + "-" + std::to_string(getpid())).c_str());
}

// Runs one create or open that should fail and returns its message. Success gives "no exception",
// which matches no expected text, and a failed call must also leave the object closed.
std::string failureOf(SharedMemory& memory, bool create, const String& name, std::uint64_t size)
{
    try {
        if (create)
            memory.create(name, size);
        else
            memory.open(name, size);
    } catch (const IOException& e) {
        EXPECT_FALSE(memory.isOpened());
        return e.getMessage().toUtf8();
    }
    return "no exception";
}

// A second real process maps the block by name, checks what this one wrote and answers.
TEST(SharedMemory, BlockIsSharedWithAnotherProcess)
{
    const String name = uniqueName("block");
    // 12293 bytes, not a whole number of 4096-byte pages, so the last five bytes lie on a partly
    // used page.
    const std::uint64_t size = 3 * 4096 + 5;
    SmartPtr<SharedMemory> memory(new SharedMemory(size));
    memory->create(name, size);
    ASSERT_TRUE(memory->isOpened());
    EXPECT_EQ(memory->getSize(), size);
    auto* bytes = static_cast<std::uint8_t*>(memory->getView());
    for (std::uint64_t i = 0; i < size; ++i)
        ASSERT_EQ(bytes[i], 0) << "a new block is zero-filled";
    // The pattern differs from byte to byte and wraps at 256: index 37 gives 259, stored as 3.
    for (std::uint64_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7);

    StringBuilder sizeText;
    sizeText.appendUInt64(size);
    // The call returns the peer's exit code, so the peer has finished by the time the bytes are
    // read again.
    ASSERT_EQ(runProcess({TENVOL_IPC_PEER, "shared-memory", name, sizeText.toString()}), 0);
    // The peer answers by inverting each byte: index 1 held 7 and must now hold 248.
    for (std::uint64_t i = 0; i < size; ++i)
        ASSERT_EQ(bytes[i], static_cast<std::uint8_t>(~(i * 7))) << i;
}

TEST(SharedMemory, OpenersSeeTheCreatorsBytesAndTheNameGoesWithTheCreator)
{
    const String name = uniqueName("opened");
    {
        SharedMemory creator(4096);
        creator.create(name, 4096);
        SharedMemory opener(4096);
        opener.open(name, 4096);
        // Written after the opener has mapped the block, so seeing it there proves a shared view
        // and not a copy. The 6 includes the terminating zero.
        std::memcpy(creator.getView(), "hello", 6);
        EXPECT_STREQ(static_cast<const char*>(opener.getView()), "hello");

        SharedMemory part(100); // a smaller view of a larger block is fine
        part.open(name, 100);
        EXPECT_STREQ(static_cast<const char*>(part.getView()), "hello");
    }
    SharedMemory late(4096);
    // The creator ended with the block above and took the name along. rfind with position 0 tests
    // only whether the message starts with this text.
    EXPECT_EQ(failureOf(late, false, name, 4096).rfind("Could not open shared memory", 0), 0u);
}

TEST(SharedMemory, BadRequestsGiveTheMessageWithTheReason)
{
    const String existing = uniqueName("existing");
    // Stays alive for the whole table, so that the existing name is really taken and its block
    // really holds 4096 bytes.
    SharedMemory creator(4096);
    creator.create(existing, 4096);
    const String missing = uniqueName("missing");
    const String tooLong(std::string(300, 'x').c_str());
    const std::string quotedExisting = "\"" + existing.toUtf8() + "\"";
    const std::string quotedMissing = "\"" + missing.toUtf8() + "\"";

    const struct
    {
        bool create;
        String name;
        std::uint64_t size;
        std::string message;
    } cases[] = {
        {false, missing, 4096,
         "Could not open shared memory with name " + quotedMissing +
             " and size of 4096: No such file or directory"},
        // the size is printed as its low 32 bits, signed
        {false, missing, 0x1FFFFFFFFull,
         "Could not open shared memory with name " + quotedMissing +
             " and size of -1: No such file or directory"},
        {false, existing, 8192,
         "Could not map shared memory with name " + quotedExisting +
             " and size of 8192: the block holds only 4096 bytes"},
        {true, existing, 4096,
         "Could not create shared memory with name " + quotedExisting + " and size of 4096: /dev/shm/" +
             existing.toUtf8() + " already exists"},
        {false, tooLong, 4096,
         "Could not open shared memory with name \"" + tooLong.toUtf8() +
             "\" and size of 4096: File name too long"},
        {true, tooLong, 4096,
         "Could not create shared memory with name \"" + tooLong.toUtf8() +
             "\" and size of 4096: File name too long"},
    };
    for (const auto& c : cases) {
        // A new object for each case, so no state carries over from the one before.
        SharedMemory memory(c.size);
        EXPECT_EQ(failureOf(memory, c.create, c.name, c.size), c.message);
    }

    // a failed create leaves no name behind
    SharedMemory empty(0);
    const String zero = uniqueName("zero");
    // A mapping of length 0 is refused by the system only after the block has been made, which is
    // the point where a name could be left over. Creating the same name again below would fail if
    // it were.
    EXPECT_EQ(failureOf(empty, true, zero, 0).rfind("Could not map shared memory", 0), 0u);
    SharedMemory after(16);
    after.create(zero, 16);
    EXPECT_TRUE(after.isOpened());
}

TEST(SharedMemory, CreatorTakesOverThisUsersBlockAndRemovesItsName)
{
    const String name = uniqueName("takeover");
    SharedMemory first(64);
    first.create(name, 64);
    // A marker that a fresh, zero-filled block could not contain.
    static_cast<std::uint8_t*>(first.getView())[0] = 0xAB;
    {
        // Asks for 32 of the 64 bytes, which the size check accepts.
        SharedMemory second(32);
        second.createOrTakeOver(name, 32);
        EXPECT_EQ(static_cast<std::uint8_t*>(second.getView())[0], 0xAB) << "the contents stay";
    }
    SharedMemory opener(64);
    EXPECT_THROW(opener.open(name, 64), IOException) << "the taker's end removed the name";
}

// Once every party has the block mapped, its name can go: the views stay shared, and the end that
// removed the name removes nothing more when it goes, not the name of a later block.
TEST(SharedMemory, ANameRemovedEarlyLeavesTheViewsShared)
{
    const String name = uniqueName("early");
    SharedMemory creator(64);
    creator.create(name, 64);
    // Declared outside the inner block so that it outlives the taker, whose destruction is what
    // could wrongly remove its name.
    SharedMemory next(16);
    {
        SharedMemory taker(64);
        taker.createOrTakeOver(name, 64);
        taker.removeName();
        SharedMemory late(64);
        EXPECT_EQ(failureOf(late, false, name, 64).rfind("Could not open shared memory", 0), 0u);
        std::memcpy(creator.getView(), "still", 6);
        EXPECT_STREQ(static_cast<const char*>(taker.getView()), "still");
        // Succeeds only because the name is free again, while the older block lives on without a
        // name behind two views.
        next.create(name, 16);
    }
    // The taker has been destroyed by now. Had removeName left it as the owner, its end would have
    // unlinked the later block and this open would fail.
    SharedMemory reopened(16);
    EXPECT_NO_THROW(reopened.open(name, 16)) << "the later block keeps its name";
}

// A block this user did not make as its own (another user's, or one others may change) is not
// mapped, whatever it holds.
TEST(SharedMemory, BlocksThatAreNotThisUsersOwnAreRefused)
{
    const String name = uniqueName("foreign");
    const std::string systemName = "/" + name.toUtf8();
    // Made with shm_open directly, because create() always uses mode 0600 and could not produce
    // this case.
    const int descriptor = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(fchmod(descriptor, 0644), 0); // past the umask
    ASSERT_EQ(ftruncate(descriptor, 4096), 0);
    const std::string prefix =
        "Could not open shared memory with name \"" + name.toUtf8() + "\" and size of 4096: ";
    SharedMemory memory(4096);
    EXPECT_EQ(failureOf(memory, false, name, 4096), prefix + "the block is open to other users");
    try {
        // The create fails on the existing name, the fallback finds the block, and open() refuses
        // it. The message is therefore the one from open() and not "already exists".
        memory.createOrTakeOver(name, 4096);
        ADD_FAILURE() << "a foreign block is never taken over";
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), prefix + "the block is open to other users");
    }
    // Giving a file to another user needs privilege, so without it this part is skipped. The mode
    // is set to 0600 first, which leaves the owner as the only thing wrong.
    if (fchmod(descriptor, 0600) == 0 && fchown(descriptor, 65534, 65534) == 0) {
        EXPECT_EQ(failureOf(memory, false, name, 4096), prefix + "the block belongs to another user");
    }
    ::close(descriptor);
    shm_unlink(systemName.c_str());
}

} // namespace
} // namespace base::core
