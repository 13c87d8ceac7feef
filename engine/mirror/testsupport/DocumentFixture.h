#pragma once
// Test doubles of the document's nodes: model stand-ins that hand the document root and the track
// groups their nodes, and nodes that record their slice steps in a trace.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/runtime/Engine.h"
#include "engine/core/runtime/devices/IoDevice.h"
#include "engine/mirror/analysis/EngineSharedMemoryHelperNode.h"
#include "engine/mirror/document/DocumentModel.h"
#include "engine/mirror/document/KavelDocumentNode.h"
#include "engine/mirror/document/PerUserEngineSettingsNode.h"
#include "engine/mirror/previews/FilePreviewPlayerNode.h"
#include "engine/mirror/previews/PreviewTransportNode.h"
#include "engine/mirror/routing/AudioDestinationNode.h"
#include "engine/mirror/routing/HardwareAudioSourceNode.h"
#include "engine/mirror/routing/HardwareNoteDestinationNode.h"
#include "engine/mirror/routing/MonitoringRouterNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"
#include "engine/mirror/tracks/TrackGroupModel.h"
#include "engine/mirror/tracks/TrackGroupNode.h"
#include "engine/mirror/tracks/TrackNode.h"
#include "engine/mirror/transport/GrooveNode.h"
#include "engine/mirror/transport/MetronomeNode.h"
#include "engine/mirror/transport/TransportNode.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvl::mirror::testsupport {

// Names of the steps a slice ran, in order; fixed storage, so that tracing allocates nothing.
struct Trace
{
    // Stores the pointer to the name, not a copy, so the text has to stay alive until the trace is
    // read. String literals meet this.
    void add(const char* step, const engine::BlockContext* context = nullptr)
    {
        // Once 4096 steps are stored, further ones are counted but not kept, so no write goes past
        // the arrays.
        if (count < steps.size())
            steps[count] = step, contexts[count] = context;
        ++count;
    }
    std::vector<std::string> take()
    {
        // Copies the stored names and then sets the count to 0, so the next call returns just the
        // steps added in between. The count is capped first: after 5000 steps this returns the
        // first 4096.
        std::vector<std::string> out(steps.begin(),
                                     steps.begin() + std::ptrdiff_t(std::min(count, steps.size())));
        count = 0;
        return out;
    }
    // The context the named step ran with last; null when it did not run.
    const engine::BlockContext* contextOf(const std::string& step) const
    {
        // Goes backwards so that the latest run is found first. The test comes before the
        // decrement, so with a count of 3 the indexes are 2, 1, 0 and the unsigned value does not
        // wrap inside the loop. It has to be called before take(), which leaves nothing to search.
        for (std::size_t i = std::min(count, steps.size()); i-- > 0;) {
            // Compares the text, since one side is a std::string, so equal names at different
            // addresses match.
            if (step == steps[i])
                return contexts[i];
        }
        return nullptr;
    }

    std::array<const char*, 4096> steps{};
    // Borrowed pointers: one may be read only while the caller's context object lives. Steps added
    // without a context have null here.
    std::array<const engine::BlockContext*, 4096> contexts{};
    std::size_t count = 0;
};

class TracedGroove final : public GrooveNode
{
public:
    explicit TracedGroove(Trace& trace) : GrooveNode(nullptr), trace_(trace) {}
    // The base step is left out; the groove shows its place in the order and does nothing else.
    void processBlock(const engine::BlockContext&) override { trace_.add("groove"); }

private:
    Trace& trace_;
};

// Records both transport steps and still runs them, so the position really moves during a traced
// slice.
class TracedTransport final : public TransportNode
{
public:
    // Creates a traced groove on the same trace and passes it to the base, so one transport yields
    // both the groove's and the transport's entries.
    TracedTransport(Trace& trace, double tempo = 120)
        : TransportNode(nullptr, new TracedGroove(trace), tempo), trace_(trace)
    {
    }
    void advancePosition(const engine::BlockContext& context) override
    {
        // Recorded before the base call, so any step the base sets off appears after this one in
        // the trace.
        trace_.add("transport");
        TransportNode::advancePosition(context);
    }
    void finishBlock(const engine::BlockContext& context) override
    {
        trace_.add("transport end");
        TransportNode::finishBlock(context);
    }

private:
    Trace& trace_;
};

class TracedMetronome final : public MetronomeNode
{
public:
    explicit TracedMetronome(Trace& trace) : MetronomeNode(nullptr), trace_(trace) {}
    void processBlock(const engine::BlockContext&) override
    {
        trace_.add("metronome");
        // The hook runs after the entry is made and may be null, which means nothing happens
        // inside the step.
        if (during)
            during();
    }
    // A plain function pointer cannot capture anything, so what the hook changes must be reachable
    // through static or global state.
    void (*during)() = nullptr; // runs inside the slice (a clock that moves, say)

private:
    Trace& trace_;
};

// One template covers the different note source classes, provided they can be built from a single
// null argument. The name tells the instances apart in the trace.
template <class Base> class TracedNoteSource final : public Base
{
public:
    TracedNoteSource(Trace& trace, const char* name) : Base(nullptr), trace_(trace), name_(name) {}
    void processBlock(const engine::BlockContext&) override { trace_.add(name_); }

private:
    Trace& trace_;
    const char* name_;
};

class TracedInput final : public HardwareAudioSourceNode
{
public:
    explicit TracedInput(Trace& trace) : HardwareAudioSourceNode(nullptr, 1024, 2), trace_(trace) {}
    // The device is not touched, so this step leads to no read on it.
    void readInput(engine::IoDevice&, const engine::BlockContext&) override { trace_.add("input"); }

private:
    Trace& trace_;
};

class TracedNoteDestination final : public HardwareNoteDestinationNode
{
public:
    explicit TracedNoteDestination(Trace& trace) : HardwareNoteDestinationNode(nullptr), trace_(trace) {}
    // Nothing is sent; the entry just marks when the note output had its turn.
    void sendEvents(const engine::BlockContext&) override { trace_.add("note output"); }

private:
    Trace& trace_;
};

class TracedRouter final : public MonitoringRouterNode
{
public:
    explicit TracedRouter(Trace& trace) : MonitoringRouterNode(nullptr, 1024), trace_(trace) {}
    // No routing takes place, so destinations get no signal by way of this node.
    void processBlock(const engine::BlockContext&) override { trace_.add("router"); }

private:
    Trace& trace_;
};

// Used for more than one destination, hence the name for each instance. The mix itself is carried
// out after the entry, so what reaches the device is real.
template <class Base> class TracedDestination final : public Base
{
public:
    TracedDestination(Trace& trace, const char* name, std::int32_t channels = 2)
        : Base(nullptr, 1024, channels), trace_(trace), name_(name)
    {
    }
    void mixDown(const engine::BlockContext& context) override
    {
        trace_.add(name_);
        Base::mixDown(context);
    }

private:
    Trace& trace_;
    const char* name_;
};

// A track that records its runs (with their context) and its step after the outputs.
class TracedTrack final : public TrackNode
{
public:
    TracedTrack(Trace& trace, const char* name, bool active = true)
        : TrackNode(nullptr, active), trace_(trace), name_(name)
    {
    }
    // An inactive track returns the empty function and so has no run to record. The state is read
    // when the function is asked for, so a caller that keeps the function does not notice a later
    // change.
    engine::ProcessFunction getProcessFunction() override
    {
        return isChannelActive() ? engine::ProcessFunction::of<&TracedTrack::run>(this)
                                 : engine::ProcessFunction{};
    }
    // Passes the context along, so that contextOf() with this track's name returns the one it ran
    // with.
    void run(const engine::BlockContext& context) { trace_.add(name_, &context); }
    // The name is the same for all tracks: the trace shows how often the step ran, not for which
    // track.
    void postProcess(const engine::BlockContext&) override { trace_.add("post"); }
    // Counts the resets in place of performing the base's own.
    void resetState() override { ++resets; }
    // Port 0 is the sole outport; any other number gives null.
    const engine::Outport* getOutport(std::int32_t port) override { return port == 0 ? &output : nullptr; }

    int resets = 0;
    engine::AudioOutport output{32, 2};

private:
    Trace& trace_;
    const char* name_;
};

// Fills a node's relations from lists of nodes, as a model fills them from its relationships.
struct NodeLists : NodeListsModel
{
    // Announces and then inserts the children one by one, in list order. The index advances after
    // the second call, so both calls for a child get the same one: two children give 0, 0, 1, 1.
    void createChildNodes(std::int32_t relation, EngineObjectNode& node) override
    {
        std::int64_t index = 0;
        // The lookup creates an empty list for a relation that was never set, so such a relation
        // simply gets no children.
        for (EngineObjectNode* child : lists[relation]) {
            node.planChildInserted(relation, child, index);
            node.childInserted(relation, child, index++);
        }
        lists[relation].clear(); // handed over
    }
    // Replaces the nodes a relation is to get (the ones replaced are deleted).
    void set(std::int32_t relation, std::vector<EngineObjectNode*> nodes)
    {
        // Handing over empties the list, so what is deleted here are nodes that no one has
        // received yet.
        for (EngineObjectNode* node : lists[relation])
            delete node;
        lists[relation] = std::move(nodes);
    }
    // Frees the nodes that were never handed over. set() finds the key already present and adds no
    // entry to the map, so the loop over it stays valid.
    ~NodeLists()
    {
        for (auto& [relation, nodes] : lists)
            set(relation, {});
    }
    std::map<std::int32_t, std::vector<EngineObjectNode*>> lists;
};

struct FakeTrackGroup final : TrackGroupModel
{
    bool isActive() override { return active; }
    bool ancestorsActive() override { return ancestors; }
    // Hands the master over once: the first call empties the field and a later one returns null,
    // so the node cannot end up with two owners.
    TrackOrTrackGroupNode* masterNode() override { return std::exchange(master, nullptr); }
    void createChildNodes(std::int32_t relation, EngineObjectNode& node) override
    {
        // Forwards to the lists, since the base class here is the track group model and not the
        // list model.
        lists.createChildNodes(relation, node);
    }

    bool active = true;
    bool ancestors = true;
    TrackOrTrackGroupNode* master = nullptr;
    NodeLists lists;
};

struct FakePlayer final : PreviewPlayerModel
{
    // The pointers stay set after they are returned and the player never deletes them. Both are
    // null until a test sets them.
    PreviewTrackGroupNode* previewTrackGroupNode() override { return group; }
    PreviewTransportNode* previewTransportNode() override { return transport; }

    PreviewTrackGroupNode* group = nullptr;
    PreviewTransportNode* transport = nullptr;
};

// A document whose nodes are the traced ones; each getter hands its node over once.
struct FakeDocument final : DocumentModel
{
    // Creates the nodes before anyone asks for them, so a test can adjust or replace them first.
    // The group's model is declared ahead of the group and is therefore already constructed when
    // its address is passed.
    explicit FakeDocument(Trace& trace)
        : transport(new TracedTransport(trace)), metronome(new TracedMetronome(trace)),
          router(new TracedRouter(trace)),
          preview(new TracedDestination<MonitoringAudioDestinationNode>(trace, "preview mix")),
          cue(new TracedDestination<MonitoringAudioDestinationNode>(trace, "cue mix")),
          omni(new OmniNoteSourceNode(nullptr)),
          computer(new TracedNoteSource<ComputerKeyboardSourceNode>(trace, "computer keyboard")),
          onscreen(new TracedNoteSource<OnscreenKeyboardSourceNode>(trace, "on-screen keyboard")),
          mainGroup(new TrackGroupNode(nullptr, &mainGroupModel)),
          status(new EngineSharedMemoryHelperNode(nullptr, -1))
    {
    }

    // Null until the test supplies an engine.
    engine::Engine* engine() override { return engineToUse; }
    // Built anew on every call, unlike the nodes kept in fields, so each result belongs to whoever
    // asked for it. The preview state node works the same way.
    EngineObjectNode* documentStateNode() override { return new DocumentStateNode(nullptr, nullptr); }
    EngineObjectNode* previewDocumentStateNode() override { return new DocumentStateNode(nullptr, nullptr); }
    std::int32_t launchQuantization() override { return 3; }
    // Like the other getters of stored nodes, this leaves the field set, so the test can still
    // reach the node after the handover. A second call would return the same node again, not a new
    // one.
    MetronomeNode* metronomeNode() override { return metronome; }
    base::core::String projectDirectory() override { return base::core::String("/projects/one"); }
    OmniNoteSourceNode* omniSourceNode() override { return omni; }
    NoteSourceNode* computerKeyboardNode() override { return computer; }
    NoteSourceNode* onscreenKeyboardNode() override { return onscreen; }
    bool soloAsCue() override { return false; }
    TrackGroupNode* mainTrackGroupNode() override { return mainGroup; }
    // This document has no arrangement and no loop markers, so the code that asks has to accept
    // null for both.
    EngineObjectNode* arrangementNode() override { return nullptr; }
    TransportNode* transportNode() override { return transport; }
    CueMarkerTimelineNode* loopMarkersNode() override { return nullptr; }
    std::int32_t totalProcessingDelay() override { return 64; }
    MonitoringRouterNode* monitoringRouterNode() override { return router; }
    AudioDestinationNode* previewDestinationNode() override { return preview; }
    AudioDestinationNode* cueDestinationNode() override { return cue; }
    CyclicBufferAnalysisNode* loadBufferNode() override { return loadBuffer; }
    EngineSharedMemoryHelperNode* statusRecordNode() override { return status; }
    const engine::MediaStatistics* mediaStatistics() override { return media; }
    const engine::RecordingChunkPool* recordingChunkPool() override { return chunks; }
    // Counts the calls, so a test can check that references were resolved and how often.
    void resolveDescendantReferences() override { ++resolved; }
    // Replaces a node the document is to give (the one replaced is deleted).
    template <class T, class U> static void replace(T*& slot, U* node)
    {
        // Use this before the getter has handed the node over; afterwards the delete would free a
        // node that has another holder.
        delete slot;
        slot = node;
    }
    void createChildNodes(std::int32_t relation, EngineObjectNode& node) override
    {
        lists.createChildNodes(relation, node);
    }

    engine::Engine* engineToUse = nullptr;
    TracedTransport* transport;
    TracedMetronome* metronome;
    TracedRouter* router;
    AudioDestinationNode* preview;
    AudioDestinationNode* cue;
    OmniNoteSourceNode* omni;
    NoteSourceNode* computer;
    NoteSourceNode* onscreen;
    FakeTrackGroup mainGroupModel;
    TrackGroupNode* mainGroup;
    EngineSharedMemoryHelperNode* status;
    CyclicBufferAnalysisNode* loadBuffer = nullptr;
    const engine::MediaStatistics* media = nullptr;
    const engine::RecordingChunkPool* chunks = nullptr;
    NodeLists lists;
    int resolved = 0;
};

// An engine whose state and device the test sets.
class StateEngine final : public engine::Engine
{
public:
    // Accepts the full number of frames, so a block is never split: 256 requested frames stay one
    // slice of 256.
    std::int32_t sliceSize(std::int32_t frames) override { return frames; }
    double transportPosition() override { return 0; }
    void reportOverload() override {}
    using Engine::setState;
};

// A device that records the steps the root takes on it.
class TracedDevice final : public engine::IoDevice
{
public:
    explicit TracedDevice(Trace& trace) : trace_(trace) {}
    // Records that the root set or cleared the context, without telling which of the two it was.
    void setBlockContext(const engine::BlockContext*) override { trace_.add("device context"); }
    void open() override {}
    void start(std::int64_t) override {}
    void stop() override {}
    void close() override {}
    // Reports open from the start, and open() and close() do not change it, so a test can run
    // slices without a start sequence.
    bool isOpen() const override { return true; }
    double sampleRate() const override { return 48000; }
    std::int32_t blockSize() const override { return 256; }
    std::int32_t inputLatency(std::int32_t) const override { return 0; }
    std::int32_t outputLatency() const override { return 0; }
    // Leaves the buffer as it is, so any input samples a test needs must come from elsewhere.
    void readInputs(engine::AudioBuffer*, const std::int32_t*, std::int32_t, std::int32_t,
                    std::int32_t) override
    {
    }
    void writeOutputs(const engine::AudioBuffer* buffer, const std::int32_t* channels, std::int32_t count,
                      std::int32_t frames, std::int32_t) override
    {
        // Every write is recorded, whether or not its samples are kept.
        trace_.add("write");
        if (keepWrites) {
            // Copies the channel numbers, so the record does not depend on the caller's array
            // after the call.
            Write write{std::vector<std::int32_t>(channels, channels + count), {}};
            // Stops at the smaller of the two counts to stay inside the buffer: four listed
            // channels with a two-channel buffer give samples for two, while the record still
            // lists four.
            for (std::int32_t c = 0; c < std::min(count, buffer->channels); ++c) {
                for (std::int32_t f = 0; f < frames; ++f)
                    write.samples.push_back(buffer->data()[buffer->stride * f + c]);
            }
            writes.push_back(std::move(write));
        }
    }
    std::int32_t inputChannelCount() const override { return 2; }
    std::int32_t outputChannelCount() const override { return 2; }
    bool isAlive() override { return true; }

    struct Write
    {
        std::vector<std::int32_t> channels;
        std::vector<float> samples; // channel by channel
    };
    // Off by default, because keeping writes allocates memory on the path that runs the slice.
    bool keepWrites = false;
    std::vector<Write> writes;

private:
    Trace& trace_;
};

// The engine's context of one slice.
inline engine::BlockContext sliceContext(std::int32_t frames, double rate, bool meterUpdate)
{
    // Fields not set below keep the defaults of BlockContext.
    engine::BlockContext context;
    context.frames = frames;
    context.sampleRate = rate;
    // Derived from the same rate so that the two agree; the rate must not be 0. At 48000 it is
    // about 0.0000208.
    context.rateReciprocal = 1.0 / rate;
    context.meterUpdate = meterUpdate;
    return context;
}

} // namespace kvl::mirror::testsupport
