// One track's sequencers together, as the track node runs them.

#include "engine/core/sequencing/SequencingTestSupport.h"
#include "engine/core/testsupport/AllocationTrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine {
namespace {

using testsupport::AllocationTrap;
using testsupport::TestClip;
using testsupport::TestTransport;
using testsupport::TrackChain;

using Played = testsupport::PlayedCommand;

// One run of the song. The same twelve events must come out at any rate and slice length, so these
// two values are all that varies between the cases.
struct SongCase
{
    double rate;
    std::int32_t frames;
    // GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case.
    friend void PrintTo(const SongCase& c, std::ostream* out)
    {
        *out << c.rate << " Hz, " << c.frames << " frames";
    }
};

class SongTest : public ::testing::TestWithParam<SongCase>
{
};

// An arrangement with overlapping, short and long clips, started inside the first clip; at beat 9
// a launcher clip is requested on the bar, takes over at beat 12 and its follow action stops it
// two beats later.
TEST_P(SongTest, TheSameEventsPlayAtTheSameSongPositionsAndNothingIsAllocated)
{
    const SongCase c = GetParam();
    TrackChain chain;
    TestClip a(0, 3), b(2, 2.5), cc(5, 1), d(7.5, 0.125), e(9, 16), launched(0, 2);
    chain.arrangement.events = {&a, &b, &cc, &d, &e};
    launched.quantization = 5;
    launched.follow = 0;
    TestTransport transport(c.rate, 120);
    // Half a beat into clip a, so the first expected event has 0.5 both as its song position and
    // as its offset into the clip.
    transport.song = 0.5;
    transport.start();
    std::vector<Played> played;
    // Reserved before the trap starts: the expected events fit with room to spare, so push_back
    // below does not grow the vector and get counted.
    played.reserve(256);

    bool requested = false;
    {
        AllocationTrap trap;
        while (transport.song < 15) {
            // The position stays at or past 9 for the rest of the run, so without the flag the
            // clip would be queued again before each later slice. Queueing happens inside the trap
            // and must not allocate either.
            if (!requested && transport.song >= 9) {
                chain.track.queueLaunchClip(&launched);
                requested = true;
            }
            const BlockContext& context = transport.slice(c.frames);
            chain.process(context);
            for (const ClipEvent& event : chain.output())
                played.push_back(Played::of(event, context));
        }
        EXPECT_EQ(trap.allocations(), 0) << trap.report();
    }

    // Compared once the trap is gone, since building the expected vector allocates. A clip that
    // starts cuts off the one before: a would last to beat 3 but stops at 2, where b begins, and b
    // then runs its full 2.5 beats to 4.5. After the launched clip ends at 14, e does not come
    // back, although it reaches to beat 25.
    EXPECT_EQ(played, (std::vector<Played>{
                          {0, 0.5, &a, 0.5, true},
                          {1, 2.0, nullptr, 0, true},
                          {0, 2.0, &b, 0, true},
                          {1, 4.5, nullptr, 0, true},
                          {0, 5.0, &cc, 0, true},
                          {1, 6.0, nullptr, 0, true},
                          {0, 7.5, &d, 0, true},
                          {1, 7.625, nullptr, 0, true},
                          {0, 9.0, &e, 0, true},
                          {1, 12.0, nullptr, 0, true}, // the arrangement stops for the launcher clip
                          {0, 12.0, &launched, 0, false},
                          {1, 14.0, nullptr, 0, false},
                      }));
}

INSTANTIATE_TEST_SUITE_P(SlicesAndRates, SongTest,
                         ::testing::Values(SongCase{44100, 32}, SongCase{44100, 100}, SongCase{44100, 256},
                                           SongCase{48000, 32}, SongCase{48000, 100}, SongCase{48000, 256}),
                         [](const ::testing::TestParamInfo<SongCase>& info) {
                             // Test names may not contain a decimal point, which to_string of a
                             // double would add; the cast gives 44100Hz32Frames.
                             return std::to_string(int(info.param.rate)) + "Hz" +
                                    std::to_string(info.param.frames) + "Frames";
                         });

} // namespace
} // namespace engine
