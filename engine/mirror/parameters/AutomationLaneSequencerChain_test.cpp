// Automation lane chains: one or three lanes, each a sequencer fed by its own clip-event outport,
// with rings of 512 events inside the chain.

#include "engine/mirror/parameters/AutomationLaneSequencerChain.h"

#include <gtest/gtest.h>

namespace kvl::core {
namespace {

// Checks a newly created chain of type Chain, using `lanes` both as the expected count and, less
// one, as the highest valid index.
template <class Chain>
void expectLanes(AutomationChainKind kind, std::int32_t lanes, engine::PortKind eventKind)
{
    auto chain = Chain::create(kind);
    EXPECT_EQ(chain->kind(), kind);
    // Fatal, because the loop below indexes up to this count. It leaves only this helper, so the
    // test goes on with its next kind.
    ASSERT_EQ(chain->laneCount(), lanes);
    EXPECT_TRUE(chain->firstEvaluationPending());
    EXPECT_TRUE(chain->getProcessFunction().isNone());
    EXPECT_EQ(chain->ring(lanes - 1).size(), 512u);
    for (std::int32_t lane = 0; lane < lanes; ++lane) {
        AutomationLaneSequencer* processor = chain->laneProcessor(lane);
        ASSERT_NE(processor, nullptr);
        EXPECT_EQ(processor->parent(), chain.get());
        EXPECT_EQ(processor->getInport(0)->source(), chain->clipOutport(lane))
            << "fed by its own clip outport";
        // Compares addresses: the chain must read the very buffer its lane processor writes. The
        // event kind only labels a failure.
        engine::EventBufferBase& events = chain->laneEvents(lane);
        EXPECT_EQ(&events, static_cast<engine::EventOutport*>(processor->getOutport(0))->buffer());
        EXPECT_EQ(events.eventSize(), std::int32_t(sizeof(typename Chain::EventType))) << int(eventKind);
        EXPECT_FALSE(chain->lane(lane).playing);
    }
    // Marks the last lane alone. With three lanes the first is still silent, so the first-only
    // query is false; with one lane, last and first coincide and it is true.
    chain->lane(lanes - 1).playing = true;
    EXPECT_TRUE(chain->isPlaying());
    EXPECT_EQ(chain->isPlaying(true), lanes == 1);
    chain->clearFirstEvaluationPending();
    EXPECT_FALSE(chain->firstEvaluationPending());
}

TEST(AutomationLaneSequencerChain, LanesOfEachKind)
{
    expectLanes<FloatAutomationLaneSequencerChain>(AutomationChainKind::decimalValue, 3,
                                                   engine::PortKind::interpolatedAutomation);
    expectLanes<EnumAutomationLaneSequencerChain>(AutomationChainKind::integerValue, 1,
                                                  engine::PortKind::intAutomation);
    expectLanes<BoolAutomationLaneSequencerChain>(AutomationChainKind::booleanValue, 1,
                                                  engine::PortKind::boolAutomation);
}

} // namespace
} // namespace kvl::core
