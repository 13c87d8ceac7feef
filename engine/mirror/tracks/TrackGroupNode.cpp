/*
 * Runs a track group as one channel over three child lists: main tracks, effect tracks and the
 * master. The tree is built from the model first, then prepared from the outermost group down;
 * from then on, inserted children learn the group's active state at once. Changes of that state,
 * the document node, slice follow-up, waking and removal are passed on to the children, and nested
 * groups pass them further down. The group's output is its master's.
 */
#include "engine/mirror/tracks/TrackGroupNode.h"

#include "base/core/Assertion.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/RunOrder.h"
#include "engine/core/sequencing/SequencedTimeline.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/tracks/TrackGroupModel.h"
#include "engine/mirror/transport/TransportNode.h"

namespace kvl::mirror {

namespace {

TrackOrTrackGroupNode* channel(ComponentNode* node)
{
    return static_cast<TrackOrTrackGroupNode*>(node);
}

} // namespace

// Without a model the group counts as active, has no arrangement markers, and buildChildren
// creates no nodes for it.
TrackGroupNode::TrackGroupNode(core::EngineObject* object, TrackGroupModel* model)
    : TrackOrTrackGroupNode(object, model ? model->isActive() : true,
                            model ? model->ancestorsActive() : true),
      model_(model), arrangementMarkers_(model ? model->arrangementMarkersNode() : nullptr)
{
    if (arrangementMarkers_)
        arrangementMarkers_->attach(this);
}

engine::ProcessFunction TrackGroupNode::getProcessFunction()
{
    // An inactive group offers an empty process function; setParentActive therefore refreshes it
    // after each change.
    return isChannelActive() ? ModuleNode::getProcessFunction() : engine::ProcessFunction{};
}

ChildList* TrackGroupNode::childList(std::int32_t i)
{
    return i >= 0 && i < std::int32_t(lists_.size()) ? &lists_[std::size_t(i)] : nullptr;
}

TrackOrTrackGroupNode* TrackGroupNode::master() const noexcept
{
    const ChildList& list = lists_[TrackGroupModel::master];
    return list.empty() ? nullptr : channel(list[0]);
}

const engine::Outport* TrackGroupNode::getOutport(std::int32_t)
{
    TrackOrTrackGroupNode* node = master();
    // The requested port number is ignored: the master's outport 0 stands for the group, and
    // without a master there is none.
    return node ? node->getOutport(0) : nullptr;
}

void TrackGroupNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::track_group::dispatchMessage(*this, messageId, arguments);
}

void TrackGroupNode::onActive(bool active)
{
    if (active == ownActive_)
        return;
    ownActive_ = active;
    // Reapplies the unchanged parent state so that the new own state reaches the master, the
    // children and the process function by the same path as a change from above.
    setParentActive(parentActive_);
}

// Leaves out the master, which callers handle themselves or reach through forEachChannel, where it
// comes last.
template <class F> void TrackGroupNode::forEachChild(F&& f)
{
    for (ComponentNode* child : lists_[TrackGroupModel::mainTracks])
        f(channel(child));
    for (ComponentNode* child : lists_[TrackGroupModel::effectTracks])
        f(channel(child));
}

void TrackGroupNode::setDocumentNode(KavelDocumentNode* documentNode)
{
    // The first document node stays; later calls change nothing and aren't passed on. Children
    // inserted afterwards receive it in insertChild.
    if (documentNode_)
        return;
    documentNode_ = documentNode;
    forEachChild([&](TrackOrTrackGroupNode* child) { child->setDocumentNode(documentNode); });
    if (TrackOrTrackGroupNode* node = master())
        node->setDocumentNode(documentNode);
}

void TrackGroupNode::buildChildren(bool prepareAfter)
{
    // The master is created just once, and goes through the planning step before the insertion, as
    // both are needed for a child.
    if (!master() && model_) {
        if (TrackOrTrackGroupNode* node = model_->masterNode()) {
            planChildInserted(TrackGroupModel::master, node, 0);
            childInserted(TrackGroupModel::master, node, 0);
        }
    }
    if (model_) {
        model_->createChildNodes(TrackGroupModel::mainTracks, *this);
        model_->createChildNodes(TrackGroupModel::effectTracks, *this);
    }
    // Nested groups are only looked for among the main tracks. They build with false, so
    // preparation waits until the whole tree stands and then runs once, from the outermost call.
    for (ComponentNode* child : lists_[TrackGroupModel::mainTracks]) {
        if (auto* group = dynamic_cast<TrackGroupNode*>(child))
            group->buildChildren(false);
    }
    if (prepareAfter)
        prepare();
}

void TrackGroupNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    // The master may be inserted here, while removeChild and clearChildren treat its relation as
    // fatal: once in place, it stays for the group's life.
    if (relation < 0 || relation > TrackGroupModel::master)
        BASE_FATAL(base::core::String("Illegal state: Unknown track type"));
    auto* node = static_cast<TrackOrTrackGroupNode*>(child);
    if (documentNode_)
        node->setDocumentNode(documentNode_);
    node->refreshProcessFunction(nullptr);
    lists_[std::size_t(relation)].insert(index, node);
    // Before preparation the active state isn't passed on here; prepare does that for the children
    // present by then.
    if (prepared_)
        node->setParentActive(isChannelActive());
}

void TrackGroupNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (relation != TrackGroupModel::mainTracks && relation != TrackGroupModel::effectTracks)
        BASE_FATAL(base::core::String("Illegal state: verboten"));
    lists_[std::size_t(relation)].remove(static_cast<ComponentNode*>(child));
}

void TrackGroupNode::clearChildren(std::int32_t relation)
{
    if (relation != TrackGroupModel::mainTracks && relation != TrackGroupModel::effectTracks)
        BASE_FATAL(base::core::String("Illegal state: verboten"));
    lists_[std::size_t(relation)].clear();
}

void TrackGroupNode::prepare()
{
    if (TrackOrTrackGroupNode* node = master())
        node->prepare();
    forEachChild([](TrackOrTrackGroupNode* child) { child->prepare(); });
    // Set only after the children are prepared; from here on insertChild hands each new child the
    // active state itself.
    prepared_ = true;
    // Children built while an enclosing group was off learn it here, as later insertions do.
    if (!isChannelActive())
        setParentActive(parentActive_);
}

void TrackGroupNode::setParentActive(bool active)
{
    TrackOrTrackGroupNode::setParentActive(active);
    // Read after the base class has taken the new parent state, so the children get the group's
    // resulting state and not merely the one passed in.
    const bool a = isChannelActive();
    if (TrackOrTrackGroupNode* node = master())
        node->setParentActive(a);
    forEachChild([a](TrackOrTrackGroupNode* child) { child->setParentActive(a); });
    refreshProcessFunction(nullptr);
}

template <class F> void TrackGroupNode::forEachChannel(F&& f)
{
    forEachChild(f);
    if (TrackOrTrackGroupNode* node = master())
        f(node);
}

void TrackGroupNode::postProcess(const engine::BlockContext& context)
{
    // A parked track has nothing to do after the slice, nor has a resting one whose recorder rests
    // in a slice that lets every recorder rest.
    const bool recordersMayRest = TrackRecorderNode::sliceLetsRest(context);
    forEachChannel([&](TrackOrTrackGroupNode* child) {
        // Both conditions must hold to skip a resting track: if the slice doesn't let recorders
        // rest, its postProcess still runs.
        if (!child->isParked() && !(recordersMayRest && child->restsWithRecorder()))
            child->postProcess(context);
    });
}

void TrackGroupNode::settleAfterSlice(const engine::BlockContext& context)
{
    // A resting track is idle: it has nothing to settle.
    forEachChannel([&](TrackOrTrackGroupNode* child) {
        if (!child->isResting())
            child->settleAfterSlice(context);
    });
}

namespace {

bool transportMoved(const engine::BlockContext& context) noexcept
{
    return context.started || context.stopped || context.jumped || context.looped || context.resyncRequested;
}

// Whether the look before the slice passes `child` by.
bool passedBy(const TrackOrTrackGroupNode& child, const engine::BlockContext& context, bool moved) noexcept
{
    // A resting child that awaits an event is looked at while the transport plays, but passed by
    // while it stands still. After a move of the transport no child is passed by.
    return child.isResting() && !moved && !(context.isPlaying && child.awaitsEvent());
}

} // namespace

void TrackGroupNode::wakeIfDue(const engine::BlockContext& context)
{
    if (!isChannelActive())
        return;
    // A resting track only wakes for a move of the transport, a clip ahead on its lane or a note
    // ahead in the clip playing.
    const bool moved = transportMoved(context);
    forEachChannel([&](TrackOrTrackGroupNode* child) {
        if (!passedBy(*child, context, moved))
            child->wakeIfDue(context);
    });
}

// Tells whether the group can skip the slice: it needs a run order, an active channel, all
// channels passed by under the same test as in wakeIfDue, and a run order with nothing to run. A
// single channel that is due makes the answer false.
bool TrackGroupNode::sleepsThrough(const engine::BlockContext& context)
{
    const engine::RunOrder* order = runOrder();
    if (!order || !isChannelActive())
        return false;
    const bool moved = transportMoved(context);
    bool asleep = true;
    forEachChannel(
        [&](TrackOrTrackGroupNode* child) { asleep = asleep && passedBy(*child, context, moved); });
    return asleep && order->runsNothing();
}

void TrackGroupNode::resetState()
{
    forEachChild([](TrackOrTrackGroupNode* child) { child->resetState(); });
    if (TrackOrTrackGroupNode* node = master())
        node->resetState();
}

void TrackGroupNode::removed()
{
    // Done separately from letGoOnRemoval, which doesn't touch the transport; this call walks the
    // nested groups itself.
    releaseArrangementLoops();
    // Its tracks go with it, deleted inside its deletion: no removal of their own reaches them.
    letGoOnRemoval();
}

void TrackGroupNode::letGoOnRemoval() noexcept
{
    forEachChild([](TrackOrTrackGroupNode* child) { child->letGoOnRemoval(); });
    if (TrackOrTrackGroupNode* node = master())
        node->letGoOnRemoval();
}

void TrackGroupNode::releaseArrangementLoops() noexcept
{
    // The transport is reached through the document node, so a group that was never given one has
    // no loop region to release and returns before its nested groups.
    TransportNode* transport = documentNode_ ? documentNode_->transport() : nullptr;
    if (!transport)
        return;
    // The cast gives null when there are no markers or their node is no loop source.
    transport->forgetLoopRegion(dynamic_cast<const engine::LoopSource*>(arrangementMarkers_.get()));
    for (ComponentNode* child : lists_[TrackGroupModel::mainTracks])
        if (auto* group = dynamic_cast<TrackGroupNode*>(child))
            group->releaseArrangementLoops();
}

} // namespace kvl::mirror
