#pragma once

#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/AudioOutport.h"
#include "engine/core/port/EventOutport.h"
#include "engine/core/processors/rates/OutportConverter.h"
#include "engine/core/processors/voices/ModuleVoiceTable.h"
#include "engine/core/runtime/LinkedQueue.h"
#include "engine/mirror/ChildList.h"
#include "engine/mirror/ModuleNode.h"
#include "engine/mirror/atoms/AtomModel.h"
#include "engine/mirror/messages/kavel_core/GenericModuleLine.h"

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace kvl::mirror {

// A converter a module inserted after one output (voice) of a child, kept in the child's entry.
struct ModuleConverter
{
    std::unique_ptr<engine::OutportConverter> converter;
    std::int32_t sourceOutport = 0;
    std::int32_t sourceVoice = 0;
    std::int32_t targetShift = 0;
    std::int32_t targetKind = 0;
    bool highQuality = false;
    bool used = false;
};

// Converters made on the model thread for one connection message, without a source: the module
// node takes those it needs and puts the converters it stops using into `returned` (within the
// room reserved here), and the stock travels back with the batch and is freed on the model thread.
// When the source child's converter list would outgrow its room, `room` brings a larger empty list
// for it (`roomFor`); the module moves the child's converters over and the old list goes back in
// its place.
struct ConverterStock final : engine::OwnedObject
{
    static constexpr std::size_t returnRoom = 16;
    ConverterStock() { returned.reserve(returnRoom); }
    std::vector<std::unique_ptr<engine::OutportConverter>> converters;
    std::vector<std::unique_ptr<engine::OutportConverter>> returned;
    std::vector<ModuleConverter> room;
    const ComponentNode* roomFor = nullptr;
};

// The node of a generic module (a native device's contents): it runs its child components in the
// execution order the model gives, each followed by the converters of its outputs, makes the
// connections between the children (inserting rate and type converters where the two ends do not
// fit), keeps the module's per-voice activity, and puts the whole module to sleep (no routine at
// all) once its audio output has stayed below the sleep threshold for the timeout while nothing
// feeds it.
//
// Ports: input 0 the module's audio input, input 1 its note input; the output is the proxy-out
// node's output 0, as output 0 (audio) or 1 (notes) by device type.
//
// Messages (line::generic_module): connect, disconnect, execution order, polyphony, wake up,
// sleep threshold and timeout, connection removed, connections cleared. Bad data from the model
// (an unknown message or relation, a child or inport index out of range, an order naming a missing
// child, more voices than the room) is ignored and counted in rejectedCommands; a record whose
// values do not fit its message is dropped; nothing ends the process.
//
// Nothing is allocated on the audio thread: a child's entry (connection table, converter list) is
// made on the model thread as its insertion is posted and handed over through a queue linked
// through the entries themselves (no room to run out of); the entries the audio thread lets go
// return the same way and are freed on the model thread;
// converters come with the connection messages (ConverterStock, made from the model's port kinds
// and rates) and unused ones go back in the message's stock, or wait as spares for a later
// connection when that has no room; a child's converter list has room for the converters made
// with it as source, a larger list coming with the stock that outgrows it. The lists of children, execution
// order and processing have room by need: the model thread counts the children its posted commands will hold
// and the converters it made, and at the commit sends larger lists ahead of the commands that need them, up
// to 1024 children, an execution order of 256 and a process list of 512; voices have room for 256.
//
// Constructed and synchronised on the model thread while unreachable; the rest on the audio thread
// unless marked model thread.
class GenericModuleNode : public ModuleNode,
                          public AtomHost,
                          public engine::VoiceSwitch,
                          private core::line::generic_module::Messages
{
public:
    static constexpr std::int32_t maxChildren = 1024;
    static constexpr std::size_t orderRoom = 256;
    static constexpr std::size_t processRoom = 512;
    static constexpr std::int32_t voiceRoom = 256;
    static constexpr std::size_t spareSlots = 8;
    static constexpr std::size_t converterRoom = 32;
    // The lists' room while a module holds few children.
    static constexpr std::size_t firstListRoom = 16;
    static constexpr float sleepOffThreshold = 1e-8f;

    enum class SleepState : std::int32_t { asleep = 0, awake = 1, countingDown = 2 };

    struct Connection
    {
        ComponentNode* source = nullptr;
        std::int32_t outport = 0;
        bool highQuality = false;
    };

    using Converter = ModuleConverter;

    struct Entry
    {
        ComponentNode* node = nullptr;
        std::vector<Connection> slots;     // one per inport; room for spareSlots more
        std::vector<Converter> converters; // room by the converters made for the child
        Entry* queueNext = nullptr;        // while it travels between the threads
    };

    // `format` gives the sample rate of the sleep timeout and the block size of the converters.
    GenericModuleNode(core::EngineObject* object, engine::ProcessingFormat format);
    ~GenericModuleNode() override;

    // --- Node operations.
    const engine::Outport* getOutport(std::int32_t port) override;
    // Ports 0 and 1; any other is ignored and counted.
    void connectInport(std::int32_t port, const engine::Outport* outport) override;
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    void refreshProcessFunction(engine::Processable* child) override;
    engine::ProcessFunction getProcessFunction() override;
    void prepare() override;
    EngineObjectNode* queryParentChain() override;
    void activate() override;
    void deactivate() override;
    void activateVoice(std::int32_t voice) override;
    void deactivateVoice(std::int32_t voice) override;
    void resetState() override;
    ChildList* childList(std::int32_t relation) override { return relation == 0 ? &children_ : nullptr; }
    bool acceptsChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void insertChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void removeChild(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void clearChildren(std::int32_t relation) override;

    // --- AtomHost.
    const std::int32_t* voiceActivity() override { return voices_.data(); }
    void atomProcessorsChanged(AbstractAtomNode* atom) override;

    // Stores the count (at most voiceRoom) and zeroes the voice record.
    void setPolyphony(std::int32_t voices);
    // Port 0 audio, port 1 notes; a flag turning on wakes the module.
    void setInputActive(std::int32_t port, bool active);
    void wakeUp();
    // Marks a voice as sounding (non-zero) or silent; written by the module's voice atoms.
    std::int32_t* voiceRecord() noexcept { return voices_.data(); }
    // The table the note voice expander and the voice combiner share: the voice record as the
    // states, the release counters, the voice count and this module's voice switch.
    engine::ModuleVoiceTable* moduleVoiceTable() noexcept { return &moduleVoiceTable_; }

    // The module routine.
    void process(const engine::BlockContext& context);

    // --- Model thread.

    // Makes the entry of a child whose insertion is being posted.
    void planChildInserted(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planChildRemoved(std::int32_t relation, EngineObjectNode* child, std::int64_t index) override;
    void planRelationCleared(std::int32_t relation) override;
    // Every message may need the lists' room (a connection with converters): prepareRoom sees.
    bool planMessage(std::int32_t, const engine::Arguments*) override { return true; }
    // Larger lists ahead of the batch's commands, when the children planned since the last
    // commit or the converters made outgrow the room they will have.
    void prepareRoom(EngineCommandBatch& batch) override;
    // Wiring, sleep settings and execution order from the values given, while unreachable:
    // `connections[c]` holds the connections of child c by inport, `order` the execution order.
    void syncSettings(std::int32_t polyphony, double sleepThresholdDb, double sleepTimeoutSeconds);
    void syncProxies(ComponentNode* audioIn, ComponentNode* noteIn, ComponentNode* out);
    void syncConnection(std::int32_t child, std::int32_t inport, std::int32_t source, std::int32_t outport,
                        bool highQuality);
    void syncExecutionOrder(const std::vector<std::int16_t>& order);
    // Reconnects and rebuilds the lists once the sync calls are done.
    void finishSync();
    // The converters that connecting planned child `source` (outport) to planned child `target`
    // (inport) needs, for every voice that may use them; null when the ends fit. Read from the
    // atoms' models, never from the live nodes.
    std::unique_ptr<ConverterStock> makeConverterStock(std::int32_t target, std::int32_t inport,
                                                       std::int32_t source, std::int32_t outport,
                                                       bool highQuality);
    // Frees the entries the audio thread let go.
    void freeReleasedEntries();

    // --- Inspection (tests, the owning device).
    std::int32_t childCount() const noexcept { return entryCount_; }
    const Entry& entry(std::int32_t i) const noexcept { return *entries_[std::size_t(i)]; }
    SleepState sleepState() const noexcept { return sleepState_; }
    std::int32_t countdown() const noexcept { return countdown_; }
    float sleepThreshold() const noexcept { return threshold_; }
    std::int32_t sleepTimeout() const noexcept { return timeout_; }
    std::int32_t polyphony() const noexcept { return voiceCount_; }
    std::size_t processListSize() const noexcept { return processList_.size(); }
    // The room of the children's list (entries).
    std::size_t entryRoom() const noexcept { return entryRoom_; }
    // The execution order as child indices.
    std::span<const std::int16_t> executionOrder() const noexcept { return order_; }
    std::int64_t rejectedCommands() const noexcept { return rejected_; }
    // Connections left open because no converter was at hand.
    std::int64_t missingConverters() const noexcept { return missingConverters_; }
    std::size_t spareConverterCount() const noexcept { return spares_.size(); }
    // Whether the module has an audio output (its sleep test reads it).
    virtual bool hasAudioOutput() const { return true; }

protected:
    // The module's output forwards to the proxy-out node's output 0 as `port`.
    virtual std::int32_t outputPort() const { return 0; }

private:
    class ListRoom;
    struct Rooms
    {
        std::size_t entries = 0;
        std::size_t order = 0;
        std::size_t process = 0;
    };

    struct PortShape
    {
        engine::PortKind kind = engine::PortKind::none;
        std::int32_t rateShift = 0;
        bool polyphonic = false;
        std::int32_t voices = 1;
    };

    // Messages.
    void onConnectionInserted(std::int32_t child, std::int32_t inport, std::int32_t source,
                              std::int32_t outport, bool highQuality, engine::OwnedObject* stock) override;
    void onUnconnectedConnectionInserted(std::int32_t child, std::int32_t inport,
                                         engine::OwnedObject* stock) override;
    void onExecutionOrder(core::line::Block& order) override;
    void onWakeUp() override;
    void onConnectionRemoved(std::int32_t child, std::int32_t inport, engine::OwnedObject* stock) override;
    void onConnectionsCleared(std::int32_t child, engine::OwnedObject* stock) override;
    void onPolyphony(std::int64_t voices) override;
    void onSleepLevelThreshold(double decibels) override;
    void onSleepLevelTimeout(double seconds) override;

    std::int32_t indexOf(const ComponentNode* node) const noexcept;
    // A child leaving: the connections from it are emptied (their slots stay) and a proxy it was
    // no longer feeds the module's ports (a proxy-out's place taken by silence), so that nothing
    // reads it or its converters once the model thread frees them.
    void forgetChild(const ComponentNode* node) noexcept;
    void reconnect(ConverterStock* stock);
    void connectSlot(Entry& target, std::int32_t inport, const Connection& connection, ConverterStock* stock);
    // The inport without a source, in every voice of a polyphonic target.
    void disconnectSlot(ComponentNode& node, std::int32_t inport);
    const engine::Outport* voiceOutport(Entry& sourceEntry, ComponentNode& target, std::int32_t inport,
                                        const Connection& connection, std::int32_t voice,
                                        ConverterStock* stock);
    // Whether the source's converter list has room for one more, taking the stock's larger list
    // when it is the source's.
    bool roomForConverter(Entry& sourceEntry, ConverterStock* stock);
    std::unique_ptr<engine::OutportConverter> takeConverter(const engine::OutportConverter::Key& key,
                                                            ConverterStock* stock);
    void rebuildProcessList();
    void setSleepState(SleepState state);
    void refreshOwnFunction();
    bool outputSilent(std::int32_t frames) const noexcept;
    // False (nothing changed) for an order past the room or naming a missing child.
    bool applyExecutionOrder(std::span<const std::int16_t> indices);
    // False (counted) for a child or inport out of range.
    bool storeConnection(std::int32_t child, std::int32_t inport, const Connection& connection);
    // The ordered children that still exist.
    template <class F> void forEachOrdered(F&& f);
    void reject() noexcept { ++rejected_; }
    static PortShape shapeOf(ComponentNode* node, bool output, std::int32_t port);
    std::unique_ptr<Entry> makeEntry(ComponentNode* child) const;
    // The rooms for `children` children and the converters made so far.
    Rooms roomsFor(std::size_t children) const noexcept;
    // The planned children changed: their most since the last commit (model thread).
    void notePlannedChildren() noexcept;
    // Grows the lists in place to at least `rooms` (model thread, while unreachable).
    void growInPlace(const Rooms& rooms);

    engine::ProcessingFormat format_;
    ChildList children_;
    std::unique_ptr<Entry*[]> entries_;
    std::size_t entryRoom_ = 0;
    std::int32_t entryCount_ = 0;
    // Model thread: the rooms once every prepared list is swapped in, the most children planned
    // since the last commit, and the converters made for this module (a bound on those it holds).
    Rooms plannedRooms_;
    std::size_t plannedChildrenPeak_ = 0;
    std::size_t convertersMade_ = 0;
    // The converters made with each planned child as source and the room its list will have.
    struct ConverterPlan
    {
        std::size_t made = 0;
        std::size_t room = 0;
    };
    std::unordered_map<const EngineObjectNode*, ConverterPlan> converterPlans_;
    // Entries made for the insertions posted, in their order (model thread to audio thread), and
    // those the audio thread let go (back to the model thread).
    engine::LinkedQueue<Entry> preparedEntries_;
    engine::LinkedQueue<Entry> releasedEntries_;
    std::vector<std::unique_ptr<engine::OutportConverter>> spares_; // room for converterRoom

    ComponentNode* audioIn_ = nullptr;
    ComponentNode* noteIn_ = nullptr;
    ComponentNode* out_ = nullptr;
    engine::VirtualAudioOutport moduleAudioIn_;
    engine::VirtualEventOutport moduleNoteIn_;
    engine::VirtualAudioOutport moduleAudioOut_;
    engine::VirtualEventOutport moduleNoteOut_;

    std::vector<std::int16_t> order_;
    std::vector<engine::ProcessFunction> processList_;
    std::vector<std::int16_t> processed_;

    std::int32_t voiceCount_ = 0;
    std::vector<std::int32_t> voices_;     // room for voiceRoom; non-zero while a voice sounds
    std::vector<std::int32_t> voiceTable_; // the voice atoms' second per-voice table
    engine::ModuleVoiceTable moduleVoiceTable_;

    bool building_ = false;   // model thread, unreachable: converters may be made here
    bool rebuilding_ = false; // the children's refreshes during a rebuild mark nothing
    bool connectionsDirty_ = false;
    bool processListDirty_ = true;
    SleepState sleepState_ = SleepState::asleep;
    std::int32_t countdown_ = 0;
    bool noteInputActive_ = false;
    bool audioInputActive_ = false;
    std::int32_t timeout_ = 0;
    float threshold_ = 1.0f;
    std::int64_t rejected_ = 0;
    std::int64_t missingConverters_ = 0;
};

// The contents of a native device: a generic module with the device type fixed at creation
// (0 audio to audio, 1 note to note, 2 note to audio, 3 audio to note). A type outside 0 to 3 is
// reported on the model thread and taken as audio to audio.
class DeviceContentsNode final : public GenericModuleNode
{
public:
    DeviceContentsNode(core::EngineObject* object, engine::ProcessingFormat format, std::int32_t deviceType);

    std::int32_t deviceType() const noexcept { return deviceType_; }
    bool hasAudioOutput() const override { return deviceType_ == 0 || deviceType_ == 2; }

protected:
    std::int32_t outputPort() const override { return hasAudioOutput() ? 0 : 1; }

private:
    std::int32_t deviceType_;
};

} // namespace kvl::mirror
