#include "engine/mirror/parameters/AutomationLaneSequencerChain.h"

namespace kvl::core {

AutomationLaneSequencerChainBase::~AutomationLaneSequencerChainBase()
{
    // Reverse order of creation: the clip outports, then the processors.
    for (std::int32_t i = laneCount_ - 1; i >= 0; --i)
        clipOutports_[std::size_t(i)].reset();
    for (std::int32_t i = laneCount_ - 1; i >= 0; --i)
        processors_[std::size_t(i)].reset();
}

void AutomationLaneSequencerChainBase::createLaneProcessors(const engine::ProcessorCreator& creator,
                                                            engine::PortKind outputKind)
{
    for (std::int32_t i = 0; i < laneCount_; ++i) {
        engine::ProcessorCreationRecord record;
        engine::makeCreationRecord(record, &creator, {engine::PortKind::clipLane}, {outputKind}, 0);
        processors_[std::size_t(i)].reset(
            static_cast<AutomationLaneSequencer*>(creator.create(record, getCreationParameters())));
    }
    for (std::int32_t i = 0; i < laneCount_; ++i) {
        clipOutports_[std::size_t(i)] =
            std::make_unique<engine::EventOutport>(engine::PortKind::clipLane, 64);
        if (AutomationLaneSequencer* processor = processors_[std::size_t(i)].get()) {
            processor->connectInport(0, clipOutports_[std::size_t(i)].get());
            processor->attach(this);
        }
    }
}

engine::EventBufferBase& AutomationLaneSequencerChainBase::laneEvents(std::int32_t index)
{
    return static_cast<engine::EventOutport*>(processors_[std::size_t(index)]->getOutport(0))
        ->writableBuffer();
}

bool AutomationLaneSequencerChainBase::isPlaying(bool firstOnly) const noexcept
{
    const std::int32_t count = firstOnly ? 1 : laneCount_;
    for (std::int32_t i = 0; i < count; ++i) {
        if (lanes_[i].playing)
            return true;
    }
    return false;
}

void AutomationLaneSequencerChainBase::setDelay(std::int32_t frames) noexcept
{
    for (std::int32_t i = 0; i < laneCount_; ++i)
        lanes_[i].delay = frames;
}

} // namespace kvl::core
