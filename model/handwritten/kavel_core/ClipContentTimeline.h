#pragma once

#include "kavel_core/ClipContentTimelineBase.h"

namespace kvl::core {

// The engine's side of the content of a clip: its three lists of automation timelines (absolute,
// additive, multiplicative) follow the model's in the node through child commands on relations
// absoluteAutomation, additiveAutomation and multiplicativeAutomation, as an event timeline's events
// do; shuffle and accent go to the node. Builds no node itself: the concrete note clip content
// classes do. Model thread only.
class ClipContentTimeline : public ClipContentTimelineBase
{
public:
    using ClipContentTimelineBase::ClipContentTimelineBase;

    // Rows 1 to 3 from its automation lists, its cue marker timeline's node and, for note clips, its
    // note timeline's node made.
    mirror::EngineObjectNode* createEngineNode() override;

    // Each insert posts child inserted after the generated insert, with the timeline's node made on
    // demand; each remove posts child removed before the generated remove (nothing for a removal it
    // refuses); each clear posts relation cleared before the generated clear, so that the node keeps
    // no automation the model dropped.
    void insertAbsoluteAutomationTimeline(AbsoluteClipAutomationTimeline* item, std::int32_t index) override;
    void removeAbsoluteAutomationTimeline(AbsoluteClipAutomationTimeline* item, std::int32_t index,
                                          bool deleted = true) override;
    void clearAbsoluteAutomationTimelines() override;
    void insertAdditiveAutomationTimeline(AdditiveClipAutomationTimeline* item, std::int32_t index) override;
    void removeAdditiveAutomationTimeline(AdditiveClipAutomationTimeline* item, std::int32_t index,
                                          bool deleted = true) override;
    void clearAdditiveAutomationTimelines() override;
    void insertMultiplicativeAutomationTimeline(MultiplicativeClipAutomationTimeline* item,
                                                std::int32_t index) override;
    void removeMultiplicativeAutomationTimeline(MultiplicativeClipAutomationTimeline* item,
                                                std::int32_t index, bool deleted = true) override;
    void clearMultiplicativeAutomationTimelines() override;
};

} // namespace kvl::core
