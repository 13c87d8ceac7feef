/*
 * Runs a device's contents beside a delayed bypass path, with one switch for audio and one for
 * notes choosing between them. A new input or contents node ends in rewire(), which reconnects
 * both paths and marks the pre-list for rebuilding. Each slice, process() runs the pre-list, then
 * the contents if a switch needs them, then the delays and switches. Routines are cached: a part's
 * change comes back through refreshProcessFunction, and getProcessFunction decides again whether
 * the device runs at all. Macros, meter and output sources must be set before syncFromParts, which
 * attaches and connects them.
 */
#include "engine/mirror/device/DeviceNode.h"

#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/SilentOutports.h"
#include "engine/core/processors/delay/Handover.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/device/DeviceMacroNode.h"
#include "engine/mirror/device/GenericModuleNode.h"
#include "engine/mirror/routing/SourceBusNodes.h"

#include <algorithm>

namespace kvl::mirror {

namespace {

template <class P>
engine::ProcessorCreationRecord deviceRecordOf(engine::PortKindList inputs, engine::PortKindList outputs,
                                               engine::ProcessingFormat format)
{
    engine::ProcessorCreationRecord record;
    engine::makeCreationRecord(record, &engine::ProcessorCreatorSingleton<P>::instance(), inputs, outputs, 0,
                               format);
    return record;
}

using engine::PortKind;

// A chain's claim of a device in a slice as one word: the chain's address (8-aligned, below 2^47
// in user space) above the slice's low 20 bits. A claim left a multiple of 2^20 slices before
// reads as this slice's: another chain then passes the device over for that one slice.
constexpr int claimSliceBits = 20;

// Dropping the three zero bits leaves at most 44 bits of address, which with the 20 slice bits
// exactly fill the word. Slice 1048581 is kept as 5, its remainder by 2^20.
std::uint64_t claimOf(const void* chain, std::int64_t slice) noexcept
{
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(chain));
    return ((address >> 3) << claimSliceBits) |
           (static_cast<std::uint64_t>(slice) & ((std::uint64_t{1} << claimSliceBits) - 1));
}

std::uint64_t sliceOfClaim(std::uint64_t claim) noexcept
{
    return claim & ((std::uint64_t{1} << claimSliceBits) - 1);
}

} // namespace

DeviceNode::DeviceNode(core::EngineObject* object, engine::ProcessingFormat format, bool hasAudioOutput,
                       bool hasNoteOutput)
    : ModuleNode(object), format_(format),
      noteMute_(deviceRecordOf<engine::NoteMuteProcessor>({PortKind::note, PortKind::boolParameter},
                                                          {PortKind::note}, format)),
      noteSwitch_(deviceRecordOf<engine::NoteSwitchProcessor>(
          {PortKind::note, PortKind::note, PortKind::boolParameter}, {PortKind::note}, format)),
      audioSwitch_(deviceRecordOf<engine::FadingAudioSwitcherProcessor>(
          {PortKind::audioStereo, PortKind::audioStereo, PortKind::boolParameter}, {PortKind::audioStereo},
          format)),
      audioDelay_(deviceRecordOf<engine::FixedDelayProcessor>({PortKind::audioStereo},
                                                              {PortKind::audioStereo}, format)),
      noteDelay_(deviceRecordOf<engine::NotePdcDelayProcessor>({PortKind::note}, {PortKind::note}, format)),
      hasNoteOutput_(hasNoteOutput), hasAudioOutput_(hasAudioOutput)
{
    // Room for the fullest list, 2 + 8 = 10 routines, so that rebuilding it in process() does not
    // grow the vector on the audio thread.
    preList_.reserve(preListRoom);
    for (engine::Processor* processor : std::initializer_list<engine::Processor*>{
             &noteMute_, &noteSwitch_, &audioSwitch_, &audioDelay_, &noteDelay_})
        processor->attach(this);
}

// For 0 or fewer frames the handover still exists but holds null, so the message carries an object
// either way.
engine::OwnedObject* DeviceNode::contentsDelayLine(std::int32_t frames)
{
    return new engine::Handover<engine::DelayLine>(frames > 0 ? engine::makeDelayLine(frames, 2) : nullptr);
}

// Only the queue's existence depends on the delay; unlike the audio line, it is not given a
// length.
engine::OwnedObject* DeviceNode::contentsDelayQueue(std::int32_t frames)
{
    return new engine::Handover<engine::NoteDelayQueue>(
        frames > 0 ? std::make_unique<engine::NoteDelayQueue>() : nullptr);
}

DeviceNode::~DeviceNode()
{
    // Macros and output sources are held by unique_ptr and go with the device in either case; only
    // the parts held by raw pointer depend on this flag.
    if (ownsParts_) {
        delete contents_;
        delete enabled_;
        delete activity_;
        delete outputMeter_;
    }
}

void DeviceNode::setMacros(std::span<DeviceMacroNode* const> macros)
{
    // Slots beyond the span become null: with three macros, slots 3 to 7 are empty. Entries past
    // the eighth are not read.
    for (std::size_t i = 0; i < macroCount; ++i)
        macros_[i].reset(i < macros.size() ? macros[i] : nullptr);
}

bool DeviceNode::acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    return relation == core::line::device::relation::macros && dynamic_cast<DeviceMacroNode*>(child);
}

void DeviceNode::letGoOfMacro(std::unique_ptr<DeviceMacroNode>& slot) noexcept
{
    // Released rather than reset, since the node must outlive its slot until its model object's
    // removal deals with it.
    if (DeviceMacroNode* macro = slot.release())
        macro->attach(nullptr);
    // The pre-list holds copies of the macros' routines; without a rebuild process() would go on
    // calling the one let go.
    preListDirty_ = true;
}

void DeviceNode::insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index)
{
    auto* macro = acceptsChild(relation, child, index) ? static_cast<DeviceMacroNode*>(child) : nullptr;
    if (!macro || index < 0 || index >= std::int64_t(macroCount)) {
        // Past the eighth (a list outside its bounds): not run, and not this device's to delete.
        if (macro)
            macro->attach(nullptr);
        return;
    }
    // The last slot is emptied first, so the shift below overwrites, and thereby deletes, no
    // macro. For index 2, slot 7 is let go, slots 6 to 2 move to 7 to 3, and slot 2, left null by
    // its move, takes the new node.
    letGoOfMacro(macros_[macroCount - 1]);
    for (std::size_t i = macroCount - 1; i > std::size_t(index); --i)
        macros_[i] = std::move(macros_[i - 1]);
    macros_[std::size_t(index)].reset(macro);
    preListDirty_ = true;
    refreshOwn();
}

void DeviceNode::removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t)
{
    if (relation != core::line::device::relation::macros)
        return;
    // Found by the node, not the index: a macro the list held past the eighth was never here.
    const auto found =
        std::find_if(macros_.begin(), macros_.end(),
                     [child](const std::unique_ptr<DeviceMacroNode>& macro) { return macro.get() == child; });
    if (found == macros_.end())
        return;
    letGoOfMacro(*found);
    // Closes the gap and keeps the order: with slot 2 let go, slots 3 to 7 move to 2 to 6 and slot
    // 7 is left null.
    std::move(found + 1, macros_.end(), found);
    refreshOwn();
}

void DeviceNode::clearChildren(std::int32_t relation)
{
    if (relation != core::line::device::relation::macros)
        return;
    for (std::unique_ptr<DeviceMacroNode>& macro : macros_)
        letGoOfMacro(macro);
    refreshOwn();
}

void DeviceNode::setOutputSources(SelectableAudioSourceNode* audio, SelectableNoteSourceNode* notes) noexcept
{
    audioSource_.reset(audio);
    noteSource_.reset(notes);
}

void DeviceNode::syncFromParts(ComponentNode* enabled, EngineSharedMemoryHelperNode* activity,
                               ComponentNode* contents, std::int32_t contentsDelay, bool effectiveActive)
{
    enabled_ = enabled;
    activity_ = activity;
    effectiveActive_ = effectiveActive;
    if (contents) {
        attachContents(contents);
        notifyContents();
    }
    const engine::Outport* enabledOutput = enabled_ ? enabled_->getOutport(0) : nullptr;
    if (enabled_)
        enabled_->attach(this);
    noteMute_.attach(this);
    noteMute_.connectInport(1, enabledOutput);
    noteSwitch_.attach(this);
    noteSwitch_.connectInport(2, enabledOutput);
    // The delays get their length before the note source asks for outport 1 below, because a delay
    // above 0 is enough to give the device that port.
    audioDelay_.initDelay(contentsDelay);
    noteDelay_.initDelay(contentsDelay);
    audioSwitch_.connectInport(2, enabledOutput);
    audioSwitch_.attach(this);
    audioDelay_.attach(this);
    noteDelay_.attach(this);
    noteSwitch_.connectInport(0, noteDelay_.getOutport(0));
    if (outputMeter_)
        outputMeter_->attach(this);
    for (const std::unique_ptr<DeviceMacroNode>& macro : macros_) {
        if (macro)
            macro->attach(this);
    }
    if (audioSource_)
        audioSource_->setForwardedOutport(getOutport(0));
    if (noteSource_)
        noteSource_->setForwardedOutport(getOutport(1));
    rewire();
}

void DeviceNode::attachContents(ComponentNode* contents)
{
    contents_ = contents;
    contents_->attach(this);
    module_ = dynamic_cast<GenericModuleNode*>(contents);
    if (module_) {
        module_->setInputActive(0, audioInputActive_);
        module_->setInputActive(1, noteInputActive_);
    }
    // Contents that arrive later must be told the current input state here: setInputActive returns
    // early while a flag stays the same and would not pass it on.
    contentsInputActive(0, audioInputActive_);
    contentsInputActive(1, noteInputActive_);
}

const engine::Outport* DeviceNode::getOutport(std::int32_t port)
{
    if (port == 0)
        return hasAudioOutput_ ? audioSwitch_.getOutport(0) : nullptr;
    // The answer can change with the contents delay: a device without note output has this port
    // only while the note delay is above 0.
    if (port == 1)
        return hasNoteOutputPort() ? noteSwitch_.getOutport(0) : nullptr;
    return nullptr;
}

void DeviceNode::connectInport(std::int32_t port, const engine::Outport* outport)
{
    if (port == 0) {
        audioInput_ = outport;
    } else if (port == 1) {
        // Notes go two ways: through the mute to the contents, and through the delay to the bypass
        // side of the note switch.
        noteMute_.connectInport(0, outport);
        noteDelay_.connectInport(0, outport);
    } else {
        return;
    }
    rewire();
}

void DeviceNode::rewire()
{
    const engine::Outport* input = audioInput_ ? audioInput_ : &engine::silentStereoOutport();
    audioSwitch_.connectInport(0, input);
    if (contents_) {
        audioDelay_.connectInport(0, input);
        audioSwitch_.connectInport(0, audioDelay_.getOutport(0));
        contents_->connectInport(0, input);
        contents_->connectInport(1, noteMute_.getOutport(0));
        // The contents' routine is cached again once their inputs are connected, and before
        // connectContentsAudio below reads it to choose between their output and silence.
        contents_->refreshProcessFunction(nullptr);
        // Contents that put out no notes leave the delayed input on both sides of the switch, so
        // the notes pass whichever side is chosen.
        noteSwitch_.connectInport(1, hasNoteOutput_ ? contents_->getOutport(1) : noteDelay_.getOutport(0));
    } else {
        // Without contents the device passes its input through the bypass path: the same
        // (delayed) signal on both sides of the switch.
        audioDelay_.connectInport(0, input);
        audioSwitch_.connectInport(0, audioDelay_.getOutport(0));
        audioSwitch_.connectInport(1, audioDelay_.getOutport(0));
        noteSwitch_.connectInport(1, noteDelay_.getOutport(0));
    }
    audioSwitch_.refreshProcessFunction(nullptr);
    connectContentsAudio();
    preListDirty_ = true;
    refreshOwn();
}

void DeviceNode::connectContentsAudio()
{
    // Without contents this leaves the switch's input 1 on the bypass delay, as rewire() set it.
    if (!contents_ || !hasAudioOutput_)
        return;
    // Contents without a routine would leave their last block standing in their outport, so
    // silence takes its place; getProcessFunction calls this again whenever the routine is decided
    // anew.
    const engine::Outport* processed =
        contents_->processFunction().isNone() ? &engine::silentStereoOutport() : contents_->getOutport(0);
    audioSwitch_.connectInport(1, processed ? processed : &engine::silentStereoOutport());
}

void DeviceNode::applyAttribute(std::int32_t messageId, engine::Arguments* arguments)
{
    core::line::device::dispatchMessage(*this, messageId, arguments);
}

void DeviceNode::onContents(EngineObjectNode* node)
{
    auto* contents = dynamic_cast<ComponentNode*>(node);
    // The same node sent again is not detached, only attached and wired once more. The old node is
    // not deleted here.
    if (contents_ && contents_ != contents)
        contents_->attach(nullptr);
    contents_ = nullptr;
    module_ = nullptr;
    if (contents)
        attachContents(contents);
    notifyContents();
    rewire();
}

void DeviceNode::onContentsDelay(std::int32_t frames, engine::OwnedObject* audioLine,
                                 engine::OwnedObject* noteQueue)
{
    frames = std::max(frames, 0);
    auto* line = dynamic_cast<engine::Handover<engine::DelayLine>*>(audioLine);
    auto* queue = dynamic_cast<engine::Handover<engine::NoteDelayQueue>*>(noteQueue);
    std::unique_ptr<engine::DelayLine> noLine;
    std::unique_ptr<engine::NoteDelayQueue> noQueue;
    // Without lines from the model thread a non-zero delay is refused by the delays.
    audioDelay_.setDelay(frames, line ? &line->object : &noLine);
    noteDelay_.setDelay(frames, queue ? &queue->object : &noQueue);
    audioDelay_.refreshProcessFunction(nullptr);
    noteDelay_.refreshProcessFunction(nullptr);
}

void DeviceNode::onEffectiveActive(bool on)
{
    // Stored before the hook runs, so that notifyContents can read the new state through
    // effectiveActive().
    effectiveActive_ = on;
    noteMute_.releaseAtNextSlice();
    notifyContents();
    refreshOwn();
}

void DeviceNode::refreshProcessFunction(engine::Processable*)
{
    preListDirty_ = true;
    refreshOwn();
}

void DeviceNode::refreshOwn()
{
    // The qualified call skips this class's override, which would mark the pre-list dirty; callers
    // that changed the list set that flag themselves.
    engine::EngineNode::refreshProcessFunction(nullptr);
}

engine::ProcessFunction DeviceNode::getProcessFunction()
{
    // Deciding the routine also updates the switch's processed input and the activity word, so
    // both follow each change of the contents' routine.
    connectContentsAudio();
    const bool working = (contents_ && !contents_->processFunction().isNone()) ||
                         (outputMeter_ && !outputMeter_->processFunction().isNone());
    writeActivity(working ? 1 : 0);
    // Without work of the contents or the meter the switches still run while anything comes in or
    // a bypass delay flushes, so that the outputs carry the bypass path (or the silence of routine-
    // less contents) of this slice rather than whatever they last showed. Without contents the
    // bypass is the only path, and it always runs.
    const bool passing = audioInputActive_ || noteInputActive_ || !contents_ ||
                         !audioDelay_.processFunction().isNone() || !noteDelay_.processFunction().isNone();
    return working || passing ? engine::ProcessFunction::of<&DeviceNode::process>(this)
                              : engine::ProcessFunction{};
}

void DeviceNode::writeActivity(std::uint32_t value) noexcept
{
    // An offset of -1 means that the helper has no place in the meter memory, and nothing may be
    // written.
    if (!activity_ || activity_->offset() == -1 || !meter_)
        return;
    meter_->write(activity_->offset(), &value, sizeof value);
}

void DeviceNode::prepare()
{
    for (const std::unique_ptr<DeviceMacroNode>& macro : macros_) {
        if (macro)
            macro->prepare();
    }
    if (enabled_)
        enabled_->prepare();
    if (contents_)
        contents_->prepare();
}

void DeviceNode::activate()
{
    ComponentNode::activate();
    // The contents' state is checked because process() also switches them on and off by itself,
    // apart from the device's own state.
    if (contents_ && !contents_->isActive())
        contents_->activate();
    if (outputMeter_)
        outputMeter_->activate();
}

void DeviceNode::deactivate()
{
    // Undoes activate() in reverse: the parts first, the device itself last.
    if (contents_ && contents_->isActive())
        contents_->deactivate();
    if (outputMeter_)
        outputMeter_->deactivate();
    ComponentNode::deactivate();
}

void DeviceNode::resetState()
{
    noteMute_.releaseAtNextSlice();
    if (contents_)
        contents_->resetState();
}

bool DeviceNode::claimForSlice(const void* chain, std::int64_t slice) noexcept
{
    // If chain A claims slice 5, A may ask again and gets true, while B gets false. When B asks in
    // slice 6, the stored 5 no longer matches and B takes the claim over.
    const std::uint64_t mine = claimOf(chain, slice);
    std::uint64_t seen = claim_.load(std::memory_order_acquire);
    while (seen != mine) {
        // Another chain's claim of this slice stands; an older claim, or none yet (0: no chain is
        // null), gives way.
        if (seen != 0 && sliceOfClaim(seen) == sliceOfClaim(mine))
            return false;
        // A failed exchange loads the current claim into `seen`, and the loop judges it afresh;
        // the weak form may also fail for no reason, which the loop absorbs.
        if (claim_.compare_exchange_weak(seen, mine, std::memory_order_acq_rel, std::memory_order_acquire))
            return true;
    }
    return true;
}

void DeviceNode::setInputActive(std::int32_t port, bool active) noexcept
{
    if (port != 0 && port != 1)
        return;
    bool& flag = port == 0 ? audioInputActive_ : noteInputActive_;
    if (flag == active)
        return;
    flag = active;
    // The contents hear of the change before refreshOwn, because their routine may change with it
    // and getProcessFunction reads that routine.
    if (module_)
        module_->setInputActive(port, active);
    contentsInputActive(port, active);
    refreshOwn();
}

void DeviceNode::process(const engine::BlockContext& context)
{
    if (contents_ && !contents_->processFunction().isNone())
        writeActivity(1);
    // Rebuilt here rather than at each change, so several changes between two slices cost one
    // rebuild.
    if (preListDirty_) {
        preList_.clear();
        // The enabled atom comes before the note mute, whose input 1 reads the atom's output in
        // the same slice.
        for (engine::Processable* part :
             {static_cast<engine::Processable*>(enabled_), static_cast<engine::Processable*>(&noteMute_)}) {
            if (part && !part->processFunction().isNone() && !part->isDisabled())
                preList_.push_back(part->processFunction());
        }
        for (const std::unique_ptr<DeviceMacroNode>& macro : macros_) {
            if (macro && !macro->processFunction().isNone() && !macro->isDisabled())
                preList_.push_back(macro->processFunction());
        }
        preListDirty_ = false;
    }
    // Runs ahead of the contents and switches, which then see this slice's switch value, muted
    // notes and macro signals.
    for (const engine::ProcessFunction& function : preList_)
        function(context);

    if (contents_) {
        // Either switch alone can keep the contents running. When the device is turned off, they
        // still run as long as the audio switch finds its second input audible, so a fade is not
        // cut short.
        bool needed = false;
        if (hasNoteOutputPort())
            needed = noteSwitch_.isSecondInputInUse();
        if (!needed && hasAudioOutput_)
            needed = audioSwitch_.isSecondInputAudible();
        if (needed) {
            if (!contents_->isActive())
                contents_->activate();
            // Fetched after activation, so that a routine cached again by activate() is the one
            // that runs.
            const engine::ProcessFunction& function = contents_->processFunction();
            if (!function.isNone())
                function(context);
        } else if (contents_->isActive()) {
            contents_->deactivate();
        }
    }
    // Follows the contents, whose notes the switch may read; the delay in turn runs before the
    // switch that takes its output.
    if (hasNoteOutputPort()) {
        noteDelay_.setInputActive(true);
        if (!noteDelay_.processFunction().isNone())
            noteDelay_.processFunction()(context);
        if (!noteSwitch_.processFunction().isNone())
            noteSwitch_.processFunction()(context);
    }
    // The audio path keeps the same order, contents, delay, switch, so that both sides of the fade
    // belong to this slice.
    if (hasAudioOutput_) {
        // Without contents the bypass path is the only one: its input counts as active.
        audioDelay_.setInputActive(audioInputActive_ || noteInputActive_ || !contents_);
        if (!audioDelay_.processFunction().isNone())
            audioDelay_.processFunction()(context);
        if (!audioSwitch_.processFunction().isNone())
            audioSwitch_.processFunction()(context);
    }
}

} // namespace kvl::mirror
