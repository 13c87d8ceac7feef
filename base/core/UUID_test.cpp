/*
 * Checks the text form of UUID in both directions and the values that random() makes. One fixed
 * byte pattern and its text serve the formatting and parsing tests, while the last test draws many
 * UUIDs on several threads and looks for duplicates and wrong version bits.
 */
#include "base/core/UUID.h"

#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace base::core {
namespace {

// Each byte differs from the others, so a byte written or read at the wrong place changes the
// result.
const UUID::Bytes counting = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                              0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
const char countingText[] = "00112233-4455-6677-8899-aabbccddeeff";

TEST(UUID, TextFormListsTheBytesInOrderInLowerCase)
{
    EXPECT_EQ(UUID(counting).toString().toUtf8(), countingText);
    EXPECT_EQ(UUID().toString().toUtf8(), "00000000-0000-0000-0000-000000000000");
}

TEST(UUID, ParseTakesEitherCase)
{
    for (const char* text :
         {countingText, "00112233-4455-6677-8899-AABBCCDDEEFF", "00112233-4455-6677-8899-aAbBcCdDeEfF"})
        EXPECT_EQ(UUID::parse(String(text)), UUID(counting)) << text;
}

TEST(UUID, ParseRejectsEverythingButTheExactForm)
{
    // Apart from the wrong lengths, the entries have 36 characters, so they get past the length
    // check and fail on a dash or a digit.
    const char* rejected[] = {
        "00112233-4455-6677-8899-aabbccddeef",   // 35
        "00112233-4455-6677-8899-aabbccddeeff0", // 37
        "{00112233-4455-6677-8899-aabbccddeef}",
        "00112233 4455-6677-8899-aabbccddeeff",
        "00112233-4455-6677-8899-aabbccddeefg",
        "0011223344556677-8899-aabbccddeeff--",
        "00112233-4455-6677-8899_aabbccddeeff",
        "+0112233-4455-6677-8899-aabbccddeeff",
        "",
        // A digit outside ASCII (Arabic-Indic one) is no hexadecimal digit.
        "\xD9\xA1"
        "0112233-4455-6677-8899-aabbccddeeff",
    };
    for (const char* text : rejected) {
        try {
            UUID::parse(String(text));
            // Reached only when parse returned without throwing.
            ADD_FAILURE() << "accepted " << text;
        } catch (const InvalidUUIDException& e) {
            EXPECT_EQ(e.getMessage().toUtf8(), std::string("Invalid UUID: ") + text);
        }
    }
}

bool hasVersion4Bits(const UUID& uuid)
{
    const auto& bytes = uuid.getBytes();
    // The high half of byte 6 holds the version, 4; the top two bits of byte 8 hold the variant,
    // binary 10.
    return (bytes[6] & 0xF0) == 0x40 && (bytes[8] & 0xC0) == 0x80;
}

TEST(UUID, RandomUuidsMadeOnManyThreadsAtOnceAreDistinctVersion4)
{
    constexpr int threads = 8;
    constexpr int perThread = 5000;
    // Sized before the threads start, so the outer vector never moves and each thread fills only
    // its own list without a lock.
    std::vector<std::vector<UUID>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&made, t] {
            made[t].reserve(perThread);
            for (int i = 0; i < perThread; ++i)
                made[t].push_back(UUID::random());
        });
    }
    // All threads must have ended before their lists are read.
    for (auto& worker : workers)
        worker.join();
    std::set<UUID> distinct;
    int wrongBits = 0;
    for (const auto& list : made) {
        for (const UUID& uuid : list) {
            distinct.insert(uuid);
            wrongBits += !hasVersion4Bits(uuid);
        }
    }
    // A repeated UUID would leave the set smaller than the 40000 made.
    EXPECT_EQ(distinct.size(), std::size_t{threads * perThread});
    EXPECT_EQ(wrongBits, 0);
    // Round trip through the text form; the version digit is 4, the variant digit 8 to b.
    const String text = made[0][0].toString();
    EXPECT_EQ(UUID::parse(text), made[0][0]);
    // Positions 14 and 19 are the first digits of bytes 6 and 8.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89ab").find(static_cast<char>(text[19])), std::string::npos);
}

} // namespace
} // namespace base::core
