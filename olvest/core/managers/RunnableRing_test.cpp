#include "olvest/core/managers/RunnableRing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace olvest::core {
namespace {

// Appends its sequence number when run.
class Numbered : public Runnable
{
public:
    Numbered(std::vector<std::uint32_t>& log, std::uint32_t number) : log_(log), number_(number) {}
    void run() override { log_.push_back(number_); }

private:
    std::vector<std::uint32_t>& log_;
    std::uint32_t number_;
};

// A poster reads the next position, finds room and is then held up while the ring turns over
// once: every slot is claimed again behind it and the ring is full. Its claim must fail, so that
// it looks again; positions kept modulo the capacity would have come back to the one it saw, and
// its claim would have made the full ring look empty, losing every runnable in it.
TEST(RunnableRing, AClaimHeldUpForAWholeTurnOfTheRingFailsAndNothingIsLost)
{
    RunnableRing ring;
    std::vector<std::uint32_t> log;
    std::uint32_t posted = 0;
    auto post = [&] {
        for (;;) {
            const std::uint32_t position = ring.nextPosition();
            if (ring.hasRoom(position) && ring.claim(position)) {
                ring.publish(position, std::make_unique<Numbered>(log, posted++));
                return;
            }
        }
    };

    const std::uint32_t seen = ring.nextPosition();
    ASSERT_TRUE(ring.hasRoom(seen));
    post();
    ring.take()->run();
    for (std::uint32_t i = 1; i < RunnableRing::capacity; ++i)
        post(); // one whole turn of claims since the held-up poster looked

    EXPECT_FALSE(ring.claim(seen));
    post(); // the held-up poster, looking again, takes the last free slot
    EXPECT_FALSE(ring.hasRoom(ring.nextPosition()));

    while (std::unique_ptr<Runnable> runnable = ring.take())
        runnable->run();
    ASSERT_EQ(log.size(), posted);
    for (std::uint32_t i = 0; i < posted; ++i)
        ASSERT_EQ(log[i], i);
}

} // namespace
} // namespace olvest::core
