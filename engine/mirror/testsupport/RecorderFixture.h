#pragma once
// A track recorder's node driven slice by slice, for the node's tests and benchmark: a transport of
// its own (a constant tempo, positions from the slice's frames), a note source, an audio source,
// clip-event inputs, and a recorder that writes down every action it gets as text.

#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/ModelActionTarget.h"
#include "engine/mirror/recording/RecordedFileNameProviderNode.h"
#include "engine/mirror/recording/TrackRecorderNode.h"
#include "engine/mirror/routing/AudioSourceNode.h"
#include "engine/mirror/routing/NoteSourceNode.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace kvl::mirror::recorder_testing {

inline int arrangementModeTag = 0;
inline int launcherModeTag = 0;

// Every action as "code(arguments)": doubles with up to 6 significant digits, "arr" and "lau" for
// the modes, "node" for a node, "-" for none.
struct ActionLog final : ModelActionTarget
{
    void handleEngineAction(std::int32_t code, engine::Arguments* arguments) override
    {
        std::string text = std::to_string(code) + "(";
        for (std::int32_t i = 0; arguments && i < arguments->count(); ++i) {
            if (i)
                text += ", ";
            char value[64] = "";
            using Tag = engine::Arguments::Tag;
            switch (arguments->tag(i)) {
            case Tag::float64:
                std::snprintf(value, sizeof value, "%.6g", arguments->doubleAt(i));
                break;
            case Tag::float32:
                std::snprintf(value, sizeof value, "%.6g", double(arguments->floatAt(i)));
                break;
            case Tag::int32:
                std::snprintf(value, sizeof value, "%d", int(arguments->int32At(i)));
                break;
            case Tag::int64:
                std::snprintf(value, sizeof value, "%lld", static_cast<long long>(arguments->int64At(i)));
                break;
            case Tag::pointer: {
                const void* p = arguments->pointerAt(i);
                std::snprintf(value, sizeof value, "%s",
                              p == &arrangementModeTag ? "arr"
                              : p == &launcherModeTag  ? "lau"
                                                       : "ptr");
                break;
            }
            case Tag::boolean:
                std::snprintf(value, sizeof value, "%s", arguments->boolAt(i) ? "true" : "false");
                break;
            case Tag::nodeRef:
                std::snprintf(value, sizeof value, "%s", arguments->nodeRefAt(i) ? "node" : "-");
                break;
            default:
                std::snprintf(value, sizeof value, "?");
                break;
            }
            text += value;
        }
        actions.push_back(text + ")");
    }
    bool liesWithin(const ModelActionTarget* component) const override { return component == this; }

    std::vector<std::string> actions;
};

// An audio input whose buffer the test fills, lagging the timeline by `latency` frames; it keeps the
// last latency query's switch and device.
struct TestAudioSource final : AudioSourceNode
{
    TestAudioSource(std::int32_t frames, std::int32_t channels)
        : AudioSourceNode(nullptr), buffer(engine::AudioBuffer::allocate(frames, channels))
    {
        buffer->stride = channels;
    }
    const engine::Outport* audioOutport() noexcept override { return nullptr; }
    const engine::AudioBuffer* audioBuffer() noexcept override { return buffer.get(); }
    std::int32_t recordingCompensationDelay(const RecordingLatency& asked, std::int32_t,
                                            std::int32_t base) const noexcept override
    {
        lastAsked = asked;
        return latency + base;
    }

    engine::AudioBuffer::Ptr buffer;
    std::int32_t latency = 0;
    mutable RecordingLatency lastAsked;
};

class RecorderFixture
{
public:
    static constexpr double sampleRate = 48000;
    static constexpr double tempo = 120; // 2 beats a second

    // `armedRooms`: the node gets what an armed track records with and its touch lists at once,
    // as an armed track's node does (the fixture arms by hand, requestArm); else the test hands
    // them over itself.
    explicit RecorderFixture(engine::SampleWriter* writerThread = nullptr, std::int32_t frames = 480,
                             std::int32_t channels = 2, bool armedRooms = true)
        : provider(nullptr, "Audio", 0), notes(nullptr), audio(frames, channels),
          clipEvents(engine::PortKind::clip, 64), laneEvents(engine::PortKind::clipLane, 64),
          node(nullptr, setup(writerThread)), frames_(frames)
    {
        node.connectClipEvents(&clipEvents);
        node.connectLaneEvents(&laneEvents);
        if (armedRooms) {
            node.buildArmedRooms();
            node.buildTouchRooms();
        }
    }

    // One slice: `edit` sets the slice's context fields, notes and clip events after the defaults
    // (playing, the running position) are in place.
    void slice(const std::function<void(engine::BlockContext&)>& edit = {})
    {
        context = engine::BlockContext{};
        context.frames = frames_;
        context.sampleRate = sampleRate;
        context.tempo = tempo;
        context.isPlaying = playing;
        context.isRecording = recording;
        context.beatPosition = beat;
        context.beatsInSlice = playing ? frames_ * tempo / 60 / sampleRate : 0;
        notes.notes().clear();
        clipEvents.writable<engine::ClipEvent>().clear();
        laneEvents.writable<engine::ClipEvent>().clear();
        if (edit)
            edit(context);
        node.process(context);
        beat = context.looped ? context.jumpToBeat + (frames_ - context.jumpFrame) * tempo / 60 / sampleRate
                              : beat + context.beatsInSlice;
    }
    void slices(std::int32_t count)
    {
        for (std::int32_t i = 0; i < count; ++i)
            slice();
    }
    void note(std::int32_t kind, std::int32_t key, float value, std::int32_t frame = 0)
    {
        engine::NoteEvent event{};
        event.time = frame * 256;
        event.kind = kind;
        event.key = key;
        event.value = value;
        notes.notes().push(event);
    }
    void clipEvent(std::int32_t kind, std::int32_t frame, engine::EngineNode* target = nullptr,
                   double position = 0)
    {
        clipEvents.writable<engine::ClipEvent>().push({frame * 256, position, target, kind, false});
    }
    // The actions posted so far, run on the "model thread"; the log empties.
    std::vector<std::string> take()
    {
        queue.runModelActions();
        std::vector<std::string> taken;
        taken.swap(log.actions);
        return taken;
    }
    // The codes of take().
    std::vector<int> codes()
    {
        std::vector<int> result;
        for (const std::string& action : take())
            result.push_back(std::stoi(action));
        return result;
    }

    EngineCommandQueue queue;
    ActionLog log;
    RecordedFileNameProviderNode provider;
    NoteSourceNode notes;
    TestAudioSource audio;
    engine::EventOutport clipEvents;
    engine::EventOutport laneEvents;
    TrackRecorderNode node;
    engine::BlockContext context;
    bool playing = true;
    bool recording = false;
    double beat = 0;

private:
    TrackRecorderNodeSetup setup(engine::SampleWriter* writerThread)
    {
        TrackRecorderNodeSetup s;
        s.queue = &queue;
        s.recorder = &log;
        s.provider = &provider;
        s.writerThread = writerThread;
        s.arrangementMode = &arrangementModeTag;
        s.launcherMode = &launcherModeTag;
        return s;
    }

    std::int32_t frames_;
};

} // namespace kvl::mirror::recorder_testing
