/*
 * Keeps a module's children in an indexed list with their connections, runs them in a given order
 * each block and puts the module to sleep once its output has stayed silent long enough. The model
 * thread plans ahead: it makes entries, larger lists and rate or kind converters. The commands of
 * a batch then use that prepared memory, so the live module need not allocate. A changed
 * connection leads to reconnect(), which wires the ports and marks the process list dirty;
 * process() rebuilds the list before running it. What is no longer needed goes back to be freed on
 * the model thread.
 */
#include "engine/mirror/device/GenericModuleNode.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/graph/Processor.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/mirror/EngineCommandBatch.h"
#include "engine/mirror/analysis/AnalysisAtomNode.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"

#include "base/core/String.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace kvl::mirror {

namespace {

// Whether a target inport of kind `target` reads a source outport of kind `source` directly.
bool kindsFit(std::int32_t target, std::int32_t source)
{
    if (target == source)
        return true;
    // A trigger input takes every kind from trigger to pointerParameter, so this test depends on
    // the order of the enum's values.
    if (target == std::int32_t(engine::PortKind::trigger))
        return source >= std::int32_t(engine::PortKind::trigger) &&
               source <= std::int32_t(engine::PortKind::pointerParameter);
    // One direction only: a floatValue input reads a noteTrigger output, but the reverse needs a
    // converter.
    return target == std::int32_t(engine::PortKind::floatValue) &&
           source == std::int32_t(engine::PortKind::noteTrigger);
}

bool isPanelOnly(engine::PortKind kind)
{
    return kind == engine::PortKind::panelOnly;
}

// Decibels to linear amplitude: -20 dB gives 0.1 and -120 dB gives 0.000001.
float thresholdOf(double decibels)
{
    return static_cast<float>(std::pow(10.0, decibels * 0.05));
}

} // namespace

// Larger lists for the children, the execution order and the process list, made on the model
// thread; swapped in ahead of the batch's commands with what the live lists hold copied over (the
// rooms only grow, so it fits), the old lists going back with the batch.
class GenericModuleNode::ListRoom final : public PreparedSwap
{
public:
    // The constructor does all the allocating, on the model thread; swapIn() only copies and
    // swaps. The array starts with null pointers.
    ListRoom(GenericModuleNode& node, const Rooms& rooms)
        : node_(node), entries_(new Entry*[rooms.entries]()), entryRoom_(rooms.entries)
    {
        order_.reserve(rooms.order);
        processed_.reserve(rooms.order);
        processList_.reserve(rooms.process);
    }

    void swapIn() noexcept override
    {
        // The copy has to come before the swap, while the node still has its live list. Afterwards
        // this object holds the old array and frees it when it is destroyed.
        std::copy_n(node_.entries_.get(), node_.entryCount_, entries_.get());
        std::swap(node_.entries_, entries_);
        std::swap(node_.entryRoom_, entryRoom_);
        // The assign stays within the room reserved in the constructor, so it does not allocate;
        // the same holds for the two lists below.
        order_.assign(node_.order_.begin(), node_.order_.end());
        node_.order_.swap(order_);
        processed_.assign(node_.processed_.begin(), node_.processed_.end());
        node_.processed_.swap(processed_);
        processList_.assign(node_.processList_.begin(), node_.processList_.end());
        node_.processList_.swap(processList_);
    }

private:
    GenericModuleNode& node_;
    std::unique_ptr<Entry*[]> entries_;
    std::size_t entryRoom_;
    std::vector<std::int16_t> order_;
    std::vector<std::int16_t> processed_;
    std::vector<engine::ProcessFunction> processList_;
};

GenericModuleNode::GenericModuleNode(core::EngineObject* object, engine::ProcessingFormat format)
    : ModuleNode(object), format_(format)
{
    flags_ &= ~activeFlag; // a new module is inactive and asleep
    // reconnect() parks a converter here only while the size is below the capacity, so this
    // reserve sets how many spares there can be.
    spares_.reserve(converterRoom);
    growInPlace(roomsFor(0));
    // Sized once for the largest voice count. Atoms and the module's voice table keep raw pointers
    // into both vectors, so they must not be resized; setPolyphony() changes only the count and
    // the contents.
    voices_.assign(voiceRoom, 0);
    voiceTable_.assign(voiceRoom, 0);
    moduleVoiceTable_ = {voices_.data(), voiceTable_.data(), 0, this};
    // Silence until something is connected, so that the audio input has a buffer to read.
    moduleAudioIn_.setLink(&engine::silentStereoOutport());
}

// Frees entries in all three places they can be: released but not yet collected, prepared for an
// insertion that never arrived, and live in the list.
GenericModuleNode::~GenericModuleNode()
{
    freeReleasedEntries();
    while (Entry* prepared = preparedEntries_.pop())
        delete prepared;
    for (std::int32_t i = 0; i < entryCount_; ++i)
        delete entries_[std::size_t(i)];
}

// --- Model thread.

GenericModuleNode::Rooms GenericModuleNode::roomsFor(std::size_t children) const noexcept
{
    Rooms rooms;
    // A module without children still gets firstListRoom entries, and no module gets more than
    // maxChildren. The order list has its own upper bound.
    rooms.entries = std::clamp(children, firstListRoom, std::size_t(maxChildren));
    rooms.order = std::min(rooms.entries, orderRoom);
    // Each listed child and each converter runs once.
    rooms.process = std::min(rooms.order + convertersMade_, processRoom);
    return rooms;
}

// Allocates, so it is for lists that no running block reads: in the constructor, during a sync, or
// on an insertion before the module is reachable. Lists only grow; a smaller request changes
// nothing.
void GenericModuleNode::growInPlace(const Rooms& rooms)
{
    if (rooms.entries > entryRoom_) {
        std::unique_ptr<Entry*[]> entries(new Entry*[rooms.entries]());
        std::copy_n(entries_.get(), entryCount_, entries.get());
        entries_ = std::move(entries);
        entryRoom_ = rooms.entries;
    }
    order_.reserve(rooms.order);
    processed_.reserve(rooms.order);
    processList_.reserve(rooms.process);
    // Records what the lists really hold, which may exceed the request, so that prepareRoom() does
    // not plan a swap for room that is already there.
    plannedRooms_.entries = std::max(plannedRooms_.entries, entryRoom_);
    plannedRooms_.order = std::max(plannedRooms_.order, order_.capacity());
    plannedRooms_.process = std::max(plannedRooms_.process, processList_.capacity());
}

// Commands of a batch are applied one after another, so the lists need room for the highest count
// on the way, not for the last. With 5 children, 3 insertions and then 4 removals end at 4 but
// pass through 8.
void GenericModuleNode::notePlannedChildren() noexcept
{
    plannedChildrenPeak_ = std::max(plannedChildrenPeak_, children_.planned().size());
}

void GenericModuleNode::prepareRoom(EngineCommandBatch& batch)
{
    // Takes the peak of this batch and starts the next one from the current planned count.
    const std::size_t peak = std::exchange(plannedChildrenPeak_, children_.planned().size());
    const Rooms needed = roomsFor(peak);
    if (needed.entries <= plannedRooms_.entries && needed.order <= plannedRooms_.order &&
        needed.process <= plannedRooms_.process)
        return;
    // Twice the children needed, so that a module growing child by child swaps its lists seldom.
    Rooms grown = roomsFor(2 * peak);
    // No list may get smaller than planned before, because swapIn() copies the live contents into
    // the new list without checking that they fit.
    grown.entries = std::max(grown.entries, plannedRooms_.entries);
    grown.order = std::max(grown.order, plannedRooms_.order);
    grown.process = std::max(grown.process, plannedRooms_.process);
    // Placed ahead of the batch's commands, so that the insertions it contains already find the
    // larger lists.
    batch.swapBefore(std::make_unique<ListRoom>(*this, grown));
    // Updated at once although the swap happens later: this is the model thread's view, and the
    // next batch is planned on top of it.
    plannedRooms_ = grown;
}

std::unique_ptr<GenericModuleNode::Entry> GenericModuleNode::makeEntry(ComponentNode* child) const
{
    auto entry = std::make_unique<Entry>();
    entry->node = child;
    const std::size_t inports = child ? std::size_t(std::max(child->inportCount(), 0)) : 0;
    // The spare slots let storeConnection() lengthen the list later without allocating, for
    // connections beyond the inports counted now.
    entry->slots.reserve(inports + spareSlots);
    entry->slots.resize(inports);
    return entry;
}

void GenericModuleNode::planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    freeReleasedEntries();
    ModuleNode::planChildInserted(relation, child, index);
    // A child that is no component (an item whose class makes no node) is rejected without taking
    // an entry: preparing one would hand it to the next insertion, which would then be rejected
    // too and its node left to nobody.
    auto* component = dynamic_cast<ComponentNode*>(child);
    if (relation != 0 || !component)
        return;
    notePlannedChildren();
    // Pushed in the order the insertions are posted; insertChild() pops in the same order and
    // compares the node. A step planned but not posted, or the reverse, would put the two out of
    // step.
    preparedEntries_.push(makeEntry(component).release());
}

void GenericModuleNode::planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    freeReleasedEntries();
    ModuleNode::planChildRemoved(relation, child, index);
    // Inserted again, the child gets a new entry with an empty converter list.
    if (relation == 0)
        converterPlans_.erase(child);
}

void GenericModuleNode::planRelationCleared(std::int32_t relation)
{
    freeReleasedEntries();
    ModuleNode::planRelationCleared(relation);
    if (relation == 0)
        converterPlans_.clear();
}

// Runs at the start of each planning call, so that entries let go by insertions, removals and
// clears are deleted on the model thread.
void GenericModuleNode::freeReleasedEntries()
{
    while (Entry* entry = releasedEntries_.pop())
        delete entry;
}

void GenericModuleNode::syncSettings(std::int32_t polyphony, double sleepThresholdDb,
                                     double sleepTimeoutSeconds)
{
    setPolyphony(polyphony);
    // Seconds to whole frames, fraction dropped: 0.001 s at 48000 Hz gives 48.
    timeout_ = static_cast<std::int32_t>(format_.sampleRate * sleepTimeoutSeconds);
    threshold_ = thresholdOf(sleepThresholdDb);
}

void GenericModuleNode::syncProxies(ComponentNode* audioIn, ComponentNode* noteIn, ComponentNode* out)
{
    audioIn_ = audioIn;
    noteIn_ = noteIn;
    out_ = out;
    // A missing output proxy gives a null link. Which of the two module outputs gets it depends on
    // the module's output port.
    const engine::Outport* output = out ? out->getOutport(0) : nullptr;
    if (outputPort() == 0)
        moduleAudioOut_.setLink(output);
    else
        moduleNoteOut_.setLink(output);
    moduleAudioIn_.setLink(&engine::silentStereoOutport());
}

void GenericModuleNode::syncConnection(std::int32_t child, std::int32_t inport, std::int32_t source,
                                       std::int32_t outport, bool highQuality)
{
    if (source < 0 || source >= entryCount_) {
        reject();
        return;
    }
    // Stores only; the ports are wired for all connections together in finishSync(), so the order
    // of the connections does not matter.
    storeConnection(child, inport, {entries_[std::size_t(source)]->node, outport, highQuality});
}

void GenericModuleNode::syncExecutionOrder(const std::vector<std::int16_t>& order)
{
    Rooms rooms = plannedRooms_;
    // The room has to be made first, because applyExecutionOrder() refuses an order longer than
    // the list's capacity.
    rooms.order = std::max(rooms.order, std::min(order.size(), orderRoom));
    growInPlace(rooms);
    applyExecutionOrder(order);
}

void GenericModuleNode::finishSync()
{
    // While `building_` is set, reconnect() may create converters and grow lists in place. The
    // lists grow after it, since each converter it made adds to the process room needed, and only
    // then is the process list filled.
    building_ = true;
    reconnect(nullptr);
    growInPlace(roomsFor(std::size_t(entryCount_)));
    rebuildProcessList();
    building_ = false;
}

GenericModuleNode::PortShape GenericModuleNode::shapeOf(ComponentNode* node, bool output, std::int32_t port)
{
    PortShape shape;
    if (!node)
        return shape;
    if (auto* atom = dynamic_cast<AbstractAtomNode*>(node)) {
        // The atom's model, not the live node, whose record the audio thread may be swapping.
        AtomModel& model = atom->atomModel();
        std::unique_ptr<engine::ProcessorCreationRecord> record = model.makeCreationRecord();
        if (record) {
            const engine::PortKindList& kinds = output ? record->outputs : record->inputs;
            // A port outside the record's list counts as having no kind, which
            // makeConverterStock() takes as nothing to convert.
            shape.kind = port >= 0 && port < kinds.count ? kinds.kinds[port] : engine::PortKind::none;
            shape.rateShift = record->rateShift;
        }
        shape.polyphonic = model.isPolyphonic();
        // At least one voice, so that the count can be used as a loop bound.
        shape.voices = std::max(model.voiceCount(), 1);
        return shape;
    }
    // Other components keep their ports for life.
    shape.kind = output ? node->outportKind(port) : node->inportKind(port);
    shape.rateShift = node->rateShift();
    return shape;
}

std::unique_ptr<ConverterStock> GenericModuleNode::makeConverterStock(std::int32_t target,
                                                                      std::int32_t inport,
                                                                      std::int32_t source,
                                                                      std::int32_t outport, bool highQuality)
{
    // Works on the planned children, not the live entries: the indices belong to the state the
    // batch will have produced by then.
    const auto planned = children_.planned();
    if (target < 0 || source < 0 || std::size_t(target) >= planned.size() ||
        std::size_t(source) >= planned.size())
        return nullptr;
    const PortShape to = shapeOf(planned[std::size_t(target)], false, inport);
    const PortShape from = shapeOf(planned[std::size_t(source)], true, outport);
    if (isPanelOnly(to.kind) || to.kind == engine::PortKind::none || from.kind == engine::PortKind::none)
        return nullptr;
    // Same rate and a readable kind: the target reads the source's outport directly, without a
    // converter.
    if (from.rateShift == to.rateShift && kindsFit(std::int32_t(to.kind), std::int32_t(from.kind)))
        return nullptr;
    // A polyphonic source feeding a monophonic target stays unconnected: nothing to convert.
    if (from.polyphonic && !to.polyphonic)
        return nullptr;
    // One converter for each source voice, so a polyphonic source with 8 voices brings 8 and a
    // monophonic one brings 1, even when the target is polyphonic.
    const std::int32_t voices = from.polyphonic ? from.voices : 1;
    auto stock = std::make_unique<ConverterStock>();
    for (std::int32_t v = 0; v < voices; ++v) {
        std::unique_ptr<engine::OutportConverter> converter(
            engine::OutportConverter::create(nullptr, from.rateShift, to.rateShift, std::int32_t(from.kind),
                                             std::int32_t(to.kind), {voices, v}, highQuality, format_));
        // One voice without a converter gives up the whole stock; those already made are freed
        // with it.
        if (!converter)
            return nullptr;
        stock->converters.push_back(std::move(converter));
    }
    // Counted for roomsFor(), since each converter may need its own place in the process list.
    convertersMade_ += stock->converters.size();
    // The source's list takes them in place; past its room a list of twice the converters made for
    // the source comes along.
    ComponentNode* sourceNode = planned[std::size_t(source)];
    ConverterPlan& plan = converterPlans_[sourceNode];
    plan.made += stock->converters.size();
    // `made` counts what was made for this source and the room follows by doubling: with room for
    // 4 and a fifth converter made, the new list holds 10.
    if (plan.made > plan.room) {
        plan.room = 2 * plan.made;
        stock->room.reserve(plan.room);
        // Names the source the list is meant for; roomForConverter() ignores it for another.
        stock->roomFor = sourceNode;
    }
    return stock;
}

// --- Ports and messages.

const engine::Outport* GenericModuleNode::getOutport(std::int32_t port)
{
    if (port != outputPort())
        return nullptr;
    // The module has one output, at port 0 for audio or at outputPort() for notes.
    return port == 0 ? static_cast<engine::Outport*>(&moduleAudioOut_) : &moduleNoteOut_;
}

void GenericModuleNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    // An unconnected audio input falls back to silence, as its readers expect a buffer. The note
    // input may have no link at all.
    if (port == 0)
        moduleAudioIn_.setLink(outport ? outport : &engine::silentStereoOutport());
    else if (port == 1)
        moduleNoteIn_.setLink(outport);
    else
        reject();
}

void GenericModuleNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    if (!core::line::generic_module::dispatchMessage(*this, messageId, arguments))
        reject();
}

void GenericModuleNode::onConnectionInserted(std::int32_t child, std::int32_t inport, std::int32_t source,
                                             std::int32_t outport, bool highQuality,
                                             engine::OwnedObject* stock)
{
    if (source < 0 || source >= entryCount_) {
        reject();
        return;
    }
    // The connection keeps the source's node, not its index, so it stays right when later
    // insertions or removals move the source in the list. A stock of another type becomes null and
    // reconnect() does without it.
    if (storeConnection(child, inport, {entries_[std::size_t(source)]->node, outport, highQuality}))
        reconnect(dynamic_cast<ConverterStock*>(stock));
}

void GenericModuleNode::onUnconnectedConnectionInserted(std::int32_t child, std::int32_t inport,
                                                        engine::OwnedObject* stock)
{
    // An empty connection keeps the slot but gives it no source, and reconnect() then disconnects
    // that inport.
    if (storeConnection(child, inport, {}))
        reconnect(dynamic_cast<ConverterStock*>(stock));
}

void GenericModuleNode::onConnectionRemoved(std::int32_t child, std::int32_t inport,
                                            engine::OwnedObject* stock)
{
    if (child < 0 || child >= entryCount_) {
        reject();
        return;
    }
    std::vector<Connection>& slots = entries_[std::size_t(child)]->slots;
    if (inport < 0 || std::size_t(inport) >= slots.size()) {
        reject();
        return;
    }
    // Later inports move down by one and the last becomes empty, while the list keeps its length:
    // A, B, C without inport 1 becomes A, C, empty.
    std::move(slots.begin() + inport + 1, slots.end(), slots.begin() + inport);
    slots.back() = {};
    reconnect(dynamic_cast<ConverterStock*>(stock));
}

void GenericModuleNode::onConnectionsCleared(std::int32_t child, engine::OwnedObject* stock)
{
    if (child < 0 || child >= entryCount_) {
        reject();
        return;
    }
    for (Connection& slot : entries_[std::size_t(child)]->slots)
        slot = {};
    reconnect(dynamic_cast<ConverterStock*>(stock));
}

void GenericModuleNode::onExecutionOrder(core::line::Block& order)
{
    // Copied into the node's own list: the block goes back with the record.
    if (!applyExecutionOrder(order.as<std::int16_t>()))
        reject();
}

void GenericModuleNode::onPolyphony(std::int64_t voices)
{
    // The clamp keeps a 64-bit value from wrapping in the cast, yet leaves one step outside the
    // range on either side, so setPolyphony() still sees a bad count as bad and rejects it.
    setPolyphony(static_cast<std::int32_t>(std::clamp<std::int64_t>(voices, -1, voiceRoom + 1)));
}

void GenericModuleNode::onWakeUp()
{
    wakeUp();
    // The qualified call goes past this class's own override, which would wake this module again
    // and stop here.
    EngineObjectNode::queryParentChain();
}

void GenericModuleNode::onSleepLevelThreshold(double decibels)
{
    threshold_ = thresholdOf(decibels);
    // At such a threshold the module does not sleep. It has to be woken here, because a sleeping
    // module has no process function and could not find out by itself.
    if (threshold_ <= sleepOffThreshold)
        wakeUp();
}

void GenericModuleNode::onSleepLevelTimeout(double seconds)
{
    // A countdown already running goes on with its old value; the new timeout is loaded when the
    // next one starts.
    timeout_ = static_cast<std::int32_t>(format_.sampleRate * seconds);
}

bool GenericModuleNode::storeConnection(std::int32_t child, std::int32_t inport, const Connection& connection)
{
    if (child < 0 || child >= entryCount_ || inport < 0) {
        reject();
        return false;
    }
    std::vector<Connection>& slots = entries_[std::size_t(child)]->slots;
    // An inport beyond the counted ones is possible while the reserved room lasts. The slots
    // between the old end and this one become empty connections.
    if (std::size_t(inport) >= slots.size()) {
        // Within the room reserved with the entry; past it the connection is refused.
        if (std::size_t(inport) >= slots.capacity()) {
            reject();
            return false;
        }
        slots.resize(std::size_t(inport) + 1);
    }
    slots[std::size_t(inport)] = connection;
    return true;
}

bool GenericModuleNode::applyExecutionOrder(std::span<const std::int16_t> indices)
{
    // All checks come before the first change, so a refused order leaves the old one in force.
    // Within the capacity the assign below does not allocate.
    if (indices.size() > order_.capacity())
        return false;
    for (const std::int16_t child : indices) {
        if (child < 0 || child >= entryCount_)
            return false;
    }
    order_.assign(indices.begin(), indices.end());
    // Children that join the order are activated and those that leave it are deactivated. A
    // sleeping module leaves this alone, since activate() sees to its listed children on waking.
    if (sleepState_ != SleepState::asleep) {
        for (std::int32_t c = 0; c < entryCount_; ++c) {
            ComponentNode* node = entries_[std::size_t(c)]->node;
            const bool listed = std::find(order_.begin(), order_.end(), std::int16_t(c)) != order_.end();
            if (listed && !node->isActive())
                node->activate();
            else if (!listed && node->isActive())
                node->deactivate();
        }
    }
    rebuildProcessList();
    return true;
}

// --- Children.

bool GenericModuleNode::acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    return relation == 0 && dynamic_cast<ComponentNode*>(child);
}

void GenericModuleNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    auto* node = dynamic_cast<ComponentNode*>(child);
    Entry* entry = nullptr;
    // The pop stands last in the condition on purpose: an insertion refused for another reason
    // must not use up an entry that belongs to a later one.
    if (relation != 0 || !node || entryCount_ >= maxChildren || !(entry = preparedEntries_.pop())) {
        reject();
        return;
    }
    if (entry->node != node) {
        // The entries arrive in the order their insertions were posted; another one means the
        // model skipped a step. The entry goes back unused.
        releasedEntries_.push(entry);
        reject();
        return;
    }
    // Past the room only while the module is not reachable: a batch brings its room ahead.
    if (std::size_t(entryCount_) == entryRoom_)
        growInPlace(roomsFor(2 * entryRoom_));
    // An index outside the list is brought to its nearest end: with 3 children, -1 inserts at 0
    // and 10 appends at 3.
    const std::int32_t at = std::int32_t(std::clamp<std::int64_t>(index, 0, entryCount_));
    // Backward, because source and target overlap by all but one place; copying forward would
    // overwrite entries not yet moved.
    std::move_backward(entries_.get() + at, entries_.get() + entryCount_, entries_.get() + entryCount_ + 1);
    entries_[std::size_t(at)] = entry;
    ++entryCount_;
    children_.insert(at, node);
    // Atoms share the module's voice states and voice table by pointer, so they see each change to
    // them without being told.
    if (auto* atom = dynamic_cast<AbstractAtomNode*>(node)) {
        atom->setVoiceActivity(voices_.data());
        atom->setModuleVoiceTable(&moduleVoiceTable_);
    }
    node->refreshProcessFunction(nullptr);
}

void GenericModuleNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    if (relation != 0 || index < 0 || index >= entryCount_) {
        reject();
        return;
    }
    // The entry is found by index alone; the node passed in is not compared with it.
    Entry* entry = entries_[std::size_t(index)];
    std::move(entries_.get() + index + 1, entries_.get() + entryCount_, entries_.get() + index);
    entries_[std::size_t(--entryCount_)] = nullptr;
    children_.remove(entry->node);
    (void)child;
    // The readers let go now, in the batch: the entry's converters go with it.
    forgetChild(entry->node);
    reconnect(nullptr);
    // Pushed last: from here on the model thread may delete the entry together with its
    // converters, so nothing may read from them any more.
    releasedEntries_.push(entry);
    processListDirty_ = true;
}

void GenericModuleNode::clearChildren(std::int32_t relation)
{
    if (relation != 0) {
        reject();
        return;
    }
    for (std::int32_t i = 0; i < entryCount_; ++i) {
        releasedEntries_.push(entries_[std::size_t(i)]);
        entries_[std::size_t(i)] = nullptr;
    }
    entryCount_ = 0;
    children_.clear();
    order_.clear();
    // With the count at zero there are no slots left to clear; these calls drop the proxy
    // pointers, and for the output proxy put silence on the module's audio output.
    forgetChild(audioIn_);
    forgetChild(noteIn_);
    forgetChild(out_);
    processListDirty_ = true;
}

void GenericModuleNode::forgetChild(const ComponentNode* node) noexcept
{
    if (!node)
        return;
    for (std::int32_t i = 0; i < entryCount_; ++i) {
        // A source may feed several slots, of one child or of many, so the search does not stop at
        // the first.
        for (Connection& slot : entries_[std::size_t(i)]->slots) {
            if (slot.source == node)
                slot = {};
        }
    }
    if (audioIn_ == node)
        audioIn_ = nullptr;
    if (noteIn_ == node)
        noteIn_ = nullptr;
    if (out_ == node) {
        // Silence for the audio readers after the module, which expect a buffer; no notes.
        out_ = nullptr;
        moduleAudioOut_.setLink(&engine::silentStereoOutport());
        moduleNoteOut_.setLink(nullptr);
    }
}

std::int32_t GenericModuleNode::indexOf(const ComponentNode* node) const noexcept
{
    for (std::int32_t i = 0; i < entryCount_; ++i) {
        if (entries_[std::size_t(i)]->node == node)
            return i;
    }
    return -1;
}

void GenericModuleNode::atomProcessorsChanged(AbstractAtomNode* atom)
{
    // Converters of the atom's outputs are re-pointed at the new outports at the next reconnect.
    (void)atom;
    // Only a flag, so many changes in one block cost a single reconnect, which process() does
    // before it runs the children.
    connectionsDirty_ = true;
}

// --- Connections.

void GenericModuleNode::reconnect(ConverterStock* stock)
{
    // Converters are first all marked unused; connecting the slots marks those still needed, and
    // the loop at the end removes the rest.
    for (std::int32_t i = 0; i < entryCount_; ++i) {
        for (Converter& converter : entries_[std::size_t(i)]->converters)
            converter.used = false;
    }
    // The module's own inputs are handed to the proxies here, so children read them like any other
    // source.
    if (audioIn_)
        audioIn_->connectInport(0, &moduleAudioIn_);
    if (noteIn_)
        noteIn_->connectInport(0, &moduleNoteIn_);
    for (std::int32_t i = 0; i < entryCount_; ++i) {
        Entry& target = *entries_[std::size_t(i)];
        for (std::size_t slot = 0; slot < target.slots.size(); ++slot) {
            const Connection& connection = target.slots[slot];
            if (connection.source)
                connectSlot(target, std::int32_t(slot), connection, stock);
            else if (!isPanelOnly(target.node->inportKind(std::int32_t(slot))))
                disconnectSlot(*target.node, std::int32_t(slot));
        }
        target.node->refreshProcessFunction(nullptr);
    }
    // Converters no longer used leave the module: back with the message's stock, or kept as spares
    // for a later connection; while neither has room they stay idle in their entry.
    for (std::int32_t i = 0; i < entryCount_; ++i) {
        std::vector<Converter>& converters = entries_[std::size_t(i)]->converters;
        for (std::size_t c = 0; c < converters.size();) {
            if (converters[c].used) {
                ++c;
                continue;
            }
            std::unique_ptr<engine::OutportConverter>& converter = converters[c].converter;
            // Let go of the source first: a parked converter may outlive the child it was reading
            // from.
            converter->connectInport(0, nullptr);
            // Tried in this order: the message's stock, which takes the converter back to the
            // model thread, then the spares, and freeing on the spot only while building. The
            // capacity checks keep both push_backs from allocating.
            if (stock && stock->returned.size() < stock->returned.capacity())
                stock->returned.push_back(std::move(converter));
            else if (spares_.size() < spares_.capacity())
                spares_.push_back(std::move(converter));
            else if (building_)
                converter.reset();
            else {
                ++c;
                continue;
            }
            converters.erase(converters.begin() + std::ptrdiff_t(c));
        }
    }
    processListDirty_ = true;
}

void GenericModuleNode::connectSlot(Entry& target, std::int32_t inport, const Connection& connection,
                                    ConverterStock* stock)
{
    ComponentNode& node = *target.node;
    if (isPanelOnly(node.inportKind(inport)))
        return;
    const std::int32_t sourceIndex = indexOf(connection.source);
    // The source is no longer a child, so the target must not keep its old outport.
    if (sourceIndex < 0) {
        disconnectSlot(node, inport);
        return;
    }
    Entry& source = *entries_[std::size_t(sourceIndex)];
    auto* atom = dynamic_cast<AbstractAtomNode*>(&node);
    // A polyphonic target is wired voice by voice. voiceOutport() gives each voice its own source
    // voice, or the one outport of a monophonic source to all of them.
    if (atom && atom->isPolyphonic()) {
        for (std::int32_t v = 0; v < voiceCount_; ++v)
            atom->connectVoiceInport(inport, v, voiceOutport(source, node, inport, connection, v, stock));
        atom->refreshProcessFunction(nullptr);
    } else if (!connection.source->hasVoiceOutports()) {
        node.connectInport(inport, voiceOutport(source, node, inport, connection, 0, stock));
    } else {
        // A polyphonic source feeding a monophonic target: the application inserts a voice
        // combiner where it wants a mix.
        node.connectInport(inport, nullptr);
    }
}

void GenericModuleNode::disconnectSlot(ComponentNode& node, std::int32_t inport)
{
    // Every voice, as a polyphonic target was connected (a voice combiner has one processor and an
    // inport per voice).
    auto* atom = dynamic_cast<AbstractAtomNode*>(&node);
    if (atom && atom->isPolyphonic()) {
        for (std::int32_t v = 0; v < voiceCount_; ++v)
            atom->connectVoiceInport(inport, v, nullptr);
        atom->refreshProcessFunction(nullptr);
    } else {
        node.connectInport(inport, nullptr);
    }
}

// Gives the outport the target should read: the source's own when rate and kind fit, otherwise
// that of a converter already in the source's entry, taken from the stock or spares, or created
// while building. Without one it returns null and counts the miss, which leaves the inport
// unconnected.
const engine::Outport* GenericModuleNode::voiceOutport(Entry& sourceEntry, ComponentNode& target,
                                                       std::int32_t inport, const Connection& connection,
                                                       std::int32_t voice, ConverterStock* stock)
{
    ComponentNode& source = *connection.source;
    // A monophonic source counts as voice 0 for every target voice, so 8 voices of a target share
    // one converter instead of needing 8.
    const std::int32_t sourceVoice = source.hasVoiceOutports() ? voice : 0;
    const engine::Outport* outport = source.getVoiceOutport(connection.outport, sourceVoice);
    const std::int32_t sourceKind = std::int32_t(source.outportKind(connection.outport));
    const std::int32_t targetKind = std::int32_t(target.inportKind(inport));
    const std::int32_t targetShift = target.rateShift();
    if (source.rateShift() == targetShift && kindsFit(targetKind, sourceKind))
        return outport;
    // Targets that want the same outport, voice, rate, kind and quality share a converter. It is
    // connected again because the source's outport may have been replaced since.
    for (Converter& converter : sourceEntry.converters) {
        if (converter.sourceOutport == connection.outport && converter.sourceVoice == sourceVoice &&
            converter.targetShift == targetShift && converter.highQuality == connection.highQuality &&
            converter.targetKind == targetKind) {
            converter.used = true;
            converter.converter->connectInport(0, outport);
            return converter.converter->getOutport(0);
        }
    }
    // Room is secured before a converter is taken, so that one taken from the stock or spares is
    // sure to find a place in the list.
    if (!outport || !roomForConverter(sourceEntry, stock)) {
        ++missingConverters_;
        return nullptr;
    }
    const engine::OutportConverter::Key key{source.rateShift(), targetShift, sourceKind, targetKind,
                                            connection.highQuality};
    std::unique_ptr<engine::OutportConverter> converter = takeConverter(key, stock);
    // Creating allocates and is therefore limited to building; later the converter has to come
    // with the message or from the spares.
    if (!converter && building_) {
        converter.reset(engine::OutportConverter::create(outport, key.sourceShift, key.targetShift,
                                                         key.sourceKind, key.targetKind,
                                                         {voiceCount_, sourceVoice}, key.polyphase, format_));
        convertersMade_ += converter ? 1 : 0;
    }
    if (!converter) {
        ++missingConverters_;
        return nullptr;
    }
    converter->connectInport(0, outport);
    converter->attach(nullptr);
    const engine::Outport* result = converter->getOutport(0);
    sourceEntry.converters.push_back({std::move(converter), connection.outport, sourceVoice, targetShift,
                                      targetKind, connection.highQuality, true});
    return result;
}

// True when one more converter fits into the source's list without allocating on the live module.
// A full list is replaced by the larger one the stock brought, if it was made for this source.
bool GenericModuleNode::roomForConverter(Entry& sourceEntry, ConverterStock* stock)
{
    std::vector<Converter>& converters = sourceEntry.converters;
    if (converters.size() < converters.capacity())
        return true;
    if (building_) {
        // Unreachable, on the model thread: the list grows in place.
        converters.reserve(std::max<std::size_t>(2 * converters.size(), 1));
        ConverterPlan& plan = converterPlans_[sourceEntry.node];
        plan.room = std::max(plan.room, converters.capacity());
        ++plan.made;
        return true;
    }
    // The stock's list must also be larger than what is held now, or it would be full again at
    // once.
    if (!stock || stock->roomFor != sourceEntry.node || stock->room.capacity() <= converters.size())
        return false;
    // The stock's larger list takes the converters; the old one goes back with the stock.
    stock->room.clear();
    // After the swap the stock holds the old list with emptied elements. Clearing it leaves only
    // its memory, which is freed with the stock.
    std::move(converters.begin(), converters.end(), std::back_inserter(stock->room));
    converters.swap(stock->room);
    stock->room.clear();
    // The list can be used once; without this a second call would take the old, smaller list for a
    // new one.
    stock->roomFor = nullptr;
    return true;
}

// Looks in the stock first and then among the spares for a converter with exactly this key; null
// when neither has one.
std::unique_ptr<engine::OutportConverter>
GenericModuleNode::takeConverter(const engine::OutportConverter::Key& key, ConverterStock* stock)
{
    if (stock) {
        for (auto& converter : stock->converters) {
            // A converter taken earlier leaves a null pointer in the stock, hence the first test.
            if (converter && converter->key() == key)
                return std::move(converter);
        }
    }
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
        if ((*it)->key() == key) {
            std::unique_ptr<engine::OutportConverter> converter = std::move(*it);
            spares_.erase(it);
            converter->reset(); // it starts as a new one would, not with its last source's history
            return converter;
        }
    }
    return nullptr;
}

// --- Processing lists and sleep.

namespace {

// Whether a child keeps its module awake. A polyphonic atom does so only while a voice of the
// module sounds, where the module keeps its voice record (`voicesTracked`: a note voice expander or
// voice combiner writes it): once every voice has ended, the voices' processors are switched off
// and the atom's outputs carry nothing, so an instrument whose output has died away may sleep.
// Without such a child the record says nothing of the voices, and a polyphonic atom keeps the
// module awake.
bool keepsAwake(ComponentNode& child, bool voicesTracked, const std::vector<std::int32_t>& voices,
                std::int32_t voiceCount)
{
    auto* atom = dynamic_cast<AbstractAtomNode*>(&child);
    if (!atom || !atom->isPolyphonic())
        return child.isBusy();
    if (!voicesTracked)
        return true;
    // The count is limited to the record's size, so the range cannot run past its end.
    const auto end = voices.begin() + std::clamp(voiceCount, 0, std::int32_t(voices.size()));
    return std::any_of(voices.begin(), end, [](std::int32_t state) { return state != 0; });
}

bool keepsVoiceRecord(ComponentNode& child)
{
    return dynamic_cast<engine::VoiceTableSource*>(&child) != nullptr;
}

} // namespace

void GenericModuleNode::rebuildProcessList()
{
    processList_.clear();
    processed_.clear();
    bool busy = false;
    bool voicesTracked = false;
    // Found out before the main loop, because keepsAwake() needs the answer for the first child
    // already, even if the child that keeps the record comes later in the order.
    for (const std::int16_t index : order_)
        voicesTracked = voicesTracked || (index >= 0 && index < entryCount_ &&
                                          keepsVoiceRecord(*entries_[std::size_t(index)]->node));
    // The children refresh their functions below; while this is set, refreshProcessFunction() of
    // the module does not mark the list dirty again.
    rebuilding_ = true;
    for (const std::int16_t index : order_) {
        if (index < 0 || index >= entryCount_)
            continue;
        Entry& entry = *entries_[std::size_t(index)];
        entry.node->refreshProcessFunction(nullptr);
        const engine::ProcessFunction& function = entry.node->processFunction();
        // The audio input proxy stays in even without a function of its own, because the
        // converters in its entry still have to run. A full list drops further children instead of
        // allocating.
        if ((function.isNone() && entry.node != audioIn_) || processList_.size() >= processList_.capacity())
            continue;
        processList_.push_back(function);
        processed_.push_back(index);
        busy = busy || keepsAwake(*entry.node, voicesTracked, voices_, voiceCount_);
        // Converters run right after their source, so that targets later in the order read this
        // block's converted values.
        for (Converter& converter : entry.converters) {
            const engine::ProcessFunction& run = converter.converter->processFunction();
            if (converter.used && !run.isNone() && processList_.size() < processList_.capacity())
                processList_.push_back(run);
        }
    }
    rebuilding_ = false;
    // Cleared before wakeUp(): waking a sleeping module runs activate(), which marks the list
    // dirty again, and that mark must survive for the next block.
    processListDirty_ = false;
    if (busy)
        wakeUp();
    refreshOwnFunction();
}

void GenericModuleNode::refreshProcessFunction(engine::Processable*)
{
    // Callers only mark the list here; the rebuild waits for process(), so several changes between
    // two blocks cost one rebuild.
    if (!rebuilding_)
        processListDirty_ = true;
}

void GenericModuleNode::refreshOwnFunction()
{
    // Calls the base version, since the override above only marks the list and would not renew the
    // module's own function.
    engine::EngineNode::refreshProcessFunction(nullptr);
}

engine::ProcessFunction GenericModuleNode::getProcessFunction()
{
    // Without a function the module is skipped by whoever runs it, which is what makes sleep save
    // time.
    if (sleepState_ == SleepState::asleep || processList_.empty())
        return {};
    return engine::ProcessFunction::of<&GenericModuleNode::process>(this);
}

void GenericModuleNode::prepare()
{
    // Every child is prepared, also one missing from the execution order.
    for (std::int32_t i = 0; i < entryCount_; ++i)
        entries_[std::size_t(i)]->node->prepare();
    if (threshold_ <= sleepOffThreshold)
        wakeUp();
}

EngineObjectNode* GenericModuleNode::queryParentChain()
{
    // The query ends at this module: it wakes and returns itself instead of passing the question
    // on to its parent.
    wakeUp();
    return this;
}

void GenericModuleNode::wakeUp()
{
    setSleepState(SleepState::awake);
}

void GenericModuleNode::setSleepState(SleepState state)
{
    // A repeated state does nothing, so wakeUp() can be called freely.
    if (state == sleepState_)
        return;
    const SleepState before = sleepState_;
    sleepState_ = state;
    // Only entering or leaving sleep touches the children. The step between awake and counting
    // down changes the state alone, since the module keeps running in both.
    if (state == SleepState::asleep && isActive())
        deactivate();
    else if (before == SleepState::asleep && !isActive())
        activate();
    // getProcessFunction() depends on the state just set, so the function has to be renewed
    // afterwards.
    refreshOwnFunction();
}

void GenericModuleNode::setInputActive(std::int32_t port, bool active)
{
    // For a port other than 0 or 1 the reference points at the note flag, but the check below
    // returns before it is written.
    bool& flag = port == 0 ? audioInputActive_ : noteInputActive_;
    if (port != 0 && port != 1) {
        reject();
        return;
    }
    const bool changed = flag != active;
    flag = active;
    // Wakes only on a change that leaves an input active; switching one input off while the other
    // stays on wakes it as well. When both are off, process() is free to begin its countdown.
    if (changed && (audioInputActive_ || noteInputActive_))
        wakeUp();
}

void GenericModuleNode::setPolyphony(std::int32_t voices)
{
    // A count out of range is reported and then used at its nearest limit, so the module still has
    // a valid number of voices.
    if (voices < 0 || voices > voiceRoom) {
        reject();
        voices = std::clamp(voices, 0, voiceRoom);
    }
    voiceCount_ = voices;
    moduleVoiceTable_.voices = voices;
    // All voice states are dropped, as the old voices have no meaning under the new count.
    std::fill(voices_.begin(), voices_.end(), 0);
    std::fill(voiceTable_.begin(), voiceTable_.end(), 0);
}

// Visits the listed children in execution order, so a child missing from the order is not touched.
// An index past the end, left over after removals, is skipped.
template <class F> void GenericModuleNode::forEachOrdered(F&& f)
{
    for (const std::int16_t index : order_) {
        if (index < entryCount_)
            f(*entries_[std::size_t(index)]->node);
    }
}

void GenericModuleNode::activate()
{
    ComponentNode::activate();
    // A module that wakes keeps what its atoms and nested modules hold (one that slept plays what
    // it would have played awake: its output stayed silent all the while), where a render's reset
    // clears it; the analysis atoms clear their displays.
    forEachOrdered([](ComponentNode& node) {
        const bool keeps = (dynamic_cast<AbstractAtomNode*>(&node) != nullptr &&
                            dynamic_cast<SharedMemoryAnalysisAtomNode*>(&node) == nullptr) ||
                           dynamic_cast<GenericModuleNode*>(&node) != nullptr;
        if (!keeps)
            node.resetState();
        if (!node.isActive())
            node.activate();
    });
    // Activating may change which children have a function, so the list is rebuilt before the next
    // run.
    processListDirty_ = true;
}

void GenericModuleNode::deactivate()
{
    ComponentNode::deactivate();
    // Sounding voices are ended before the children are deactivated, and their states cleared, so
    // the module does not wake with voices that count as sounding.
    for (std::int32_t v = 0; v < voiceCount_; ++v) {
        if (voices_[std::size_t(v)] != 0) {
            deactivateVoice(v);
            voices_[std::size_t(v)] = 0;
        }
    }
    forEachOrdered([](ComponentNode& node) {
        if (node.isActive())
            node.deactivate();
    });
    processListDirty_ = true;
}

void GenericModuleNode::activateVoice(std::int32_t voice)
{
    forEachOrdered([voice](ComponentNode& node) { node.activateVoice(voice); });
}

void GenericModuleNode::deactivateVoice(std::int32_t voice)
{
    forEachOrdered([voice](ComponentNode& node) { node.deactivateVoice(voice); });
}

void GenericModuleNode::resetState()
{
    // Every sounding voice ends (its processors switched off as the voice combiner ends one), then
    // every child forgets what it kept.
    for (std::int32_t v = 0; v < voiceCount_; ++v) {
        if (voices_[std::size_t(v)] != 0) {
            deactivateVoice(v);
            voices_[std::size_t(v)] = 0;
        }
    }
    std::fill(voiceTable_.begin(), voiceTable_.end(), 0);
    forEachOrdered([](ComponentNode& node) { node.resetState(); });
    // Goes through all entries, not just the ordered ones, so that no converter keeps samples from
    // before the reset.
    for (std::int32_t i = 0; i < entryCount_; ++i) {
        for (Converter& converter : entries_[std::size_t(i)]->converters)
            converter.converter->reset();
    }
}

bool GenericModuleNode::outputSilent(std::int32_t frames) const noexcept
{
    // Sleep is switched off at such a threshold, so the output never counts as silent.
    if (threshold_ <= sleepOffThreshold)
        return false;
    // No buffer on the output means nothing to hear, so that counts as silent.
    const engine::AudioBuffer* buffer = engine::resolvedAudioBuffer(&moduleAudioOut_);
    if (!buffer)
        return true;
    // Every channel of every frame (one frame of a constant buffer).
    const std::int64_t values =
        std::int64_t(buffer->channels) * (buffer->isConstant() ? 1 : std::min(frames, buffer->frames));
    const float* data = buffer->data();
    for (std::int64_t i = 0; i < values; ++i) {
        // Written as a negated comparison so that a NaN, for which every comparison is false,
        // counts as sound and keeps the module awake.
        if (!(std::fabs(data[i]) <= threshold_))
            return false;
    }
    return true;
}

void GenericModuleNode::process(const engine::BlockContext& context)
{
    // A resync restarts the listed children and ends sounding voices before anything runs in this
    // block.
    if (context.resyncRequested) {
        deactivate();
        activate();
    }
    // Must come before the rebuild: reconnect() decides which converters are in use and marks the
    // process list dirty.
    if (connectionsDirty_) {
        connectionsDirty_ = false;
        reconnect(nullptr);
    }
    if (processListDirty_)
        rebuildProcessList();
    for (const engine::ProcessFunction& function : processList_) {
        if (!function.isNone())
            function(context);
    }
    // Only a module with audio output and no active input is considered for sleep, and a sounding
    // voice below also rules it out.
    if (!hasAudioOutput() || audioInputActive_ || noteInputActive_)
        return;
    for (std::int32_t v = 0; v < voiceCount_; ++v) {
        if (voices_[std::size_t(v)] != 0)
            return;
    }
    const bool silent = outputSilent(context.frames);
    if (sleepState_ == SleepState::awake) {
        if (silent) {
            // The block that first finds silence loads the timeout but does not count itself. With
            // 48 frames and blocks of 32, the next block leaves 16 and the one after it gives -16,
            // which ends the countdown.
            countdown_ = timeout_;
            setSleepState(SleepState::countingDown);
        }
    } else if (sleepState_ == SleepState::countingDown) {
        // Any sound during the countdown cancels it, and the next silent block starts from the
        // full timeout.
        if (!silent) {
            countdown_ = 0;
            setSleepState(SleepState::awake);
            return;
        }
        countdown_ -= context.frames;
        if (countdown_ > 0)
            return;
        // A last check when the time is up: a silent output does not mean that the children are
        // done. A busy one sends the module back to awake, and the countdown begins anew with the
        // next silent block.
        bool voicesTracked = false;
        for (const std::int16_t index : processed_)
            voicesTracked = voicesTracked ||
                            (index < entryCount_ && keepsVoiceRecord(*entries_[std::size_t(index)]->node));
        bool busy = false;
        for (const std::int16_t index : processed_)
            busy = busy || (index < entryCount_ && keepsAwake(*entries_[std::size_t(index)]->node,
                                                              voicesTracked, voices_, voiceCount_));
        if (busy) {
            countdown_ = 0;
            setSleepState(SleepState::awake);
        } else {
            setSleepState(SleepState::asleep);
        }
    }
}

// --- Device contents.

namespace {

std::int32_t checkedDeviceType(std::int32_t type)
{
    // Types 0 to 3 are known; another is reported as a fault and replaced by 0, so the node is
    // still built with a valid type.
    if (type >= 0 && type <= 3)
        return type;
    engine::reportProcessorFault(base::core::String("Illegal state: unknown device type"), __FILE__,
                                 __LINE__);
    return 0;
}

} // namespace

// The type is checked while the member is initialised, so a bad one is never stored; all other
// behaviour comes from the generic module.
DeviceContentsNode::DeviceContentsNode(core::EngineObject* object, engine::ProcessingFormat format,
                                       std::int32_t deviceType)
    : GenericModuleNode(object, format), deviceType_(checkedDeviceType(deviceType))
{
}

} // namespace kvl::mirror
