#pragma once
// The relations and messages that the model's timelines post to their nodes: the child commands
// that keep a node's lists in step with the model's, and the messages of their settings and links.
// Each timeline class has its own numbering; a node switches on the numbers of its own class.

#include <cstdint>

namespace kvl::core::messages::timeline {

// Relations of child inserted, child removed and relation cleared.
constexpr std::int32_t events = 0;             // an event timeline's events
constexpr std::int32_t sharedTimelines = 0;    // the timelines of shared timelines
constexpr std::int32_t absoluteAutomation = 1; // a clip content timeline's automation lists
constexpr std::int32_t additiveAutomation = 2;
constexpr std::int32_t multiplicativeAutomation = 3;
constexpr std::int32_t trackAutomation = 1; // a track timeline's arrangement automation timelines

// Messages; a node argument is a node reference, null for no target.
constexpr std::int32_t sharedMemoryHelper = 0;         // event timelines: the helper's node
constexpr std::int32_t referencedTimeline = 0;         // shared timeline references: the timeline's node
constexpr std::int32_t effectiveCueMarkerTimeline = 0; // clip automation timelines: its node
constexpr std::int32_t valueAtom = 1;                  // clip automation timelines: the atom's node
// A cue marker timeline's loop switch and a clip content's shuffle and accent come from the
// generated hooks (messages::cue_marker_timeline, messages::clip_content_timeline).
// Note content timelines: the expression timelines' nodes.
constexpr std::int32_t transposeExpression = 0;
constexpr std::int32_t volumeExpression = 1;
constexpr std::int32_t panExpression = 2;
constexpr std::int32_t timbreExpression = 3; // instrument notes only
constexpr std::int32_t pressureExpression = 4;

} // namespace kvl::core::messages::timeline
