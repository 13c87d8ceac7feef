#pragma once

#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/runtime/EngineServices.h"

namespace engine {
class Engine;
class MidiSender;
struct NoteInputRings;
class MediaItemSource;
class MediaManager;
class SampleWriter;
} // namespace engine

namespace kvl::mirror {

class EngineCommandQueue;
class PluginManager;

// The model thread's way to the engine that runs a document: the command queue its engine objects
// post to, there while an engine exists, and the format (sample rate, most frames a slice has)
// that their processors are built for. The document's object manager holds one
// (EngineContextSource) and the engine attaches its queue to it, so that documents with engines of
// their own live side by side in one process. Model thread only.
class EngineContext
{
public:
    EngineContext() { format_.services = services_; }
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // Null while no engine runs the document.
    EngineCommandQueue* queue() const noexcept { return queue_; }
    bool engineExists() const noexcept { return queue_ != nullptr; }
    // The engine that runs the document (its device, state, clock and load): null while none does.
    engine::Engine* engine() const noexcept { return engine_; }
    // The engine's queue (and the engine), from its construction to its destruction.
    void attach(EngineCommandQueue* queue, engine::Engine* engine = nullptr) noexcept
    {
        queue_ = queue;
        engine_ = engine;
    }
    void detach(const EngineCommandQueue* queue) noexcept
    {
        if (queue_ == queue) {
            queue_ = nullptr;
            engine_ = nullptr;
        }
    }

    // The media items and queue of the engine process that serves the document: null where there is
    // none (a test without media, a document built apart). Also the document's source of media items.
    engine::MediaManager* mediaManager() const noexcept { return mediaManager_; }
    void setMediaManager(engine::MediaManager* media) noexcept;

    // The plug-in hosting of the engine process that serves the document: null where there is
    // none (a test without plug-ins); plug-in devices then get no host.
    PluginManager* pluginManager() const noexcept { return pluginManager_; }
    void setPluginManager(PluginManager* plugins) noexcept { pluginManager_ = plugins; }

    // The engine's format; the default one (44100 Hz, 1024 frames) until an engine starts. It
    // always carries the context's services.
    const engine::ProcessingFormat& format() const noexcept { return format_; }
    void setFormat(engine::ProcessingFormat format) noexcept
    {
        format_ = format;
        format_.services = services_;
    }

    // The services (meter memory, settings, file ids) of the engine that runs the document, which
    // its nodes and processors use: the program's, set before the document's nodes are made and
    // handed to its engine; the context's own until then (a test, a document built apart).
    engine::EngineServices& services() const noexcept { return *services_; }
    void setServices(engine::EngineServices* services) noexcept
    {
        services_ = services ? services : &ownServices_;
        format_.services = services_;
    }

    // Where the document's objects take their references to sample media items: the engine
    // program's media manager; null where there is none (no sample is then opened). Tests set a
    // source of their own.
    engine::MediaItemSource* media() const noexcept { return mediaItems_; }
    void setMedia(engine::MediaItemSource* media) noexcept { mediaItems_ = media; }

    // The MIDI service's rings that the document's keyboard and script note sources drain, and where
    // its hardware note destinations send: null where there is no MIDI service (a test without one,
    // an offline render); the sources then stay empty and the destinations send nothing.
    engine::NoteInputRings* noteInputRings() const noexcept { return noteInputRings_; }
    engine::MidiSender* midiSender() const noexcept { return midiSender_; }
    void setMidi(engine::NoteInputRings* rings, engine::MidiSender* sender) noexcept
    {
        noteInputRings_ = rings;
        midiSender_ = sender;
    }

    // The "Sample writer" thread that recordings write their files through: null where there is
    // none (a test without one); recordings then report their files but write nothing.
    engine::SampleWriter* sampleWriter() const noexcept { return sampleWriter_; }
    void setSampleWriter(engine::SampleWriter* writer) noexcept { sampleWriter_ = writer; }

private:
    EngineCommandQueue* queue_ = nullptr;
    engine::Engine* engine_ = nullptr;
    engine::MediaManager* mediaManager_ = nullptr;
    engine::MediaItemSource* mediaItems_ = nullptr;
    PluginManager* pluginManager_ = nullptr;
    engine::EngineServices ownServices_;
    engine::EngineServices* services_ = &ownServices_;
    engine::ProcessingFormat format_;
    engine::NoteInputRings* noteInputRings_ = nullptr;
    engine::MidiSender* midiSender_ = nullptr;
    engine::SampleWriter* sampleWriter_ = nullptr;
};

// What holds the context of a tree of engine objects: the document's object manager. An engine
// object finds it through the manager of its tree. It must outlive the engine objects' nodes.
class EngineContextSource
{
public:
    virtual EngineContext& engineContext() = 0;

protected:
    ~EngineContextSource() = default;
};

} // namespace kvl::mirror
