#include "engine/core/runtime/EngineServices.h"
#include "engine/core/runtime/MeterMemory.h"

#include "base/core/Exception.h"
#include "base/core/SharedMemory.h"
#include "base/core/SmartPtr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>

namespace engine {
namespace {

using base::core::SharedMemory;
using base::core::SmartPtr;

// The application's side: creates the block under a name of this test process's own, so that
// test runs never meet each other's blocks.
struct ApplicationBlock
{
    ApplicationBlock(const std::string& suffix, std::uint64_t size)
        : name(("tenvol-meter-mem-test-" + std::to_string(getpid()) + suffix).c_str()),
          memory(new SharedMemory(size))
    {
        memory->create(name, size);
    }
    const std::uint8_t* bytes() const { return static_cast<const std::uint8_t*>(memory->getView()); }

    base::core::String name;
    SmartPtr<SharedMemory> memory;
};

TEST(MeterMemoryTest, WritesLandInTheApplicationsBlock)
{
    ApplicationBlock block("-land", 4096);
    MeterMemory meters;
    meters.open(block.name, 4096);
    ASSERT_TRUE(meters.isOpen());

    const float level = 0.5f;
    EXPECT_TRUE(meters.write(100, &level, sizeof level));
    float stored;
    std::memcpy(&stored, block.bytes() + 100, sizeof stored);
    EXPECT_EQ(stored, 0.5f);

    double* progress = meters.cells<double>(4096 - 16, 2);
    ASSERT_NE(progress, nullptr);
    progress[1] = 0.75;
    double storedProgress;
    std::memcpy(&storedProgress, block.bytes() + 4088, sizeof storedProgress);
    EXPECT_EQ(storedProgress, 0.75);
}

struct RangeCase
{
    std::int64_t offset;
    std::int64_t bytes;
    bool fits;
};

// Offsets and sizes come from the model: whatever would reach outside the mapping is refused,
// and nothing is written.
TEST(MeterMemoryTest, RangesOutsideTheMappingAreRefusedBeforeAnythingIsWritten)
{
    ApplicationBlock block("-ranges", 4096);
    MeterMemory meters;
    meters.open(block.name, 4096);
    const RangeCase cases[] = {
        {0, 4096, true}, {4095, 1, true}, {4096, 0, true},       {4096, 1, false},      {4000, 97, false},
        {-1, 1, false},  {0, -1, false},  {1, INT64_MAX, false}, {INT64_MAX, 1, false},
    };
    const std::uint8_t zeros[4096] = {};
    std::uint8_t data[4096];
    std::memset(data, 0xAB, sizeof data);
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " + " + std::to_string(c.bytes));
        EXPECT_EQ(meters.at(c.offset, c.bytes) != nullptr, c.fits);
        if (!c.fits) {
            EXPECT_FALSE(meters.write(c.offset, data, std::min<std::int64_t>(c.bytes, sizeof data)));
            EXPECT_EQ(std::memcmp(block.bytes(), zeros, sizeof zeros), 0);
        }
    }
    // Typed cells also need the alignment of their type.
    EXPECT_EQ(meters.cells<float>(2, 1), nullptr);
    EXPECT_EQ(meters.cells<double>(0, 513), nullptr);
    EXPECT_EQ(meters.cells<double>(0, INT64_MAX / 4), nullptr);
    EXPECT_NE(meters.cells<double>(0, 512), nullptr);
    EXPECT_EQ(MeterMemory().at(0, 1), nullptr) << "nothing mapped";
}

// A missing or short block fails at start with the shared memory's message, and the engine's
// meter memory stays closed.
TEST(MeterMemoryTest, AMissingOrShortBlockIsAnErrorAtStart)
{
    ApplicationBlock shortBlock("-short", 4096);
    for (const base::core::String& name :
         {base::core::String("tenvol-meter-mem-test-missing"), shortBlock.name}) {
        EngineServices services;
        try {
            services.meterMemory().open(name, 8192);
            FAIL() << "opened " << name.toUtf8();
        } catch (const base::core::IOException& e) {
            EXPECT_NE(e.getMessage().toUtf8().find(name.toUtf8()), std::string::npos)
                << e.getMessage().toUtf8();
        }
        EXPECT_FALSE(services.meterMemory().isOpen());
    }
}

// The engine's own block: "tenvol-meter-mem" and 128 MiB unless the start-up names another.
TEST(MeterMemoryTest, TheEngineOpensTheFullSizeBlock)
{
    EXPECT_STREQ(MeterMemory::defaultName, "tenvol-meter-mem");
    ApplicationBlock block("-full", MeterMemory::defaultSize);
    EngineServices services;
    services.meterMemory().open(block.name);
    const MeterMemory& meters = services.meterMemory();
    ASSERT_TRUE(meters.isOpen());
    EXPECT_EQ(meters.size(), 0x8000000u);
    const std::int32_t status = 7;
    EXPECT_TRUE(meters.write(0x8000000 - 4, &status, sizeof status));
    EXPECT_EQ(block.bytes()[0x8000000 - 4], 7);
}

} // namespace
} // namespace engine
