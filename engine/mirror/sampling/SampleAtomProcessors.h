#pragma once
// The processors of the sample reference atom and of the four sample and media atoms whose values
// live in the model.

#include "engine/core/graph/BlockContext.h"
#include "engine/core/media/MediaItemSource.h"
#include "engine/mirror/atoms/AtomProcessor.h"
#include "engine/mirror/messages/kavel_common_atoms/SampleReferenceAtomLine.h"

#include <cstdint>

namespace kvl::mirror {

// A reference to a sample media item with the source that gave it: what a sample reference
// processor starts with (both null for none). The processor takes the reference.
struct SampleReferenceSettings
{
    engine::MediaItemSource* source = nullptr;
    engine::MediaItemReference* reference = nullptr;
};

// Keeps the media item of its atom's path loaded and announces it on outport 0 (pointer events to
// the engine::MediaItemReference; none before the first). Its message carries an owned
// engine::MediaItemHandle: its reference becomes pending and is announced at the start of the next
// slice, so two changes within one slice announce only the last. References that the processor
// gives up travel back in the handles of later messages, released on the model thread: a pending
// one that is replaced at once, the one announced before when the next announcement has come. The
// destructor (model thread) releases whatever is left.
class SampleReferenceAtomProcessor final : public kvl::mirror::DynamicPortsAtomProcessor,
                                           private common_atoms::line::sample_reference_atom::Messages
{
public:
    SampleReferenceAtomProcessor(const engine::ProcessorCreationRecord& record,
                                 const engine::ProcessorCreationParameters& parameters,
                                 SampleReferenceSettings settings);
    ~SampleReferenceAtomProcessor() override;

    engine::ProcessFunction getProcessFunction() override;
    bool isInportOptional(std::int32_t) override { return true; }
    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;
    void process(const engine::BlockContext& context);

    engine::MediaItemReference* pending() const noexcept { return pending_.reference(); }
    engine::MediaItemReference* current() const noexcept { return current_.reference(); }

private:
    void onMediaItem(engine::OwnedObject* handle) override;

    bool supported_ = false;
    bool hasPending_ = false;
    engine::MediaItemHandle pending_;
    engine::MediaItemHandle current_;
    engine::MediaItemHandle retired_; // the reference announced before current, until a message takes it
};

// The sample data atom's processor: starts the slice of its outport 0 and nothing else.
class SampleDataProcessor final : public kvl::mirror::DynamicPortsAtomProcessor
{
public:
    SampleDataProcessor(const engine::ProcessorCreationRecord& record,
                        const engine::ProcessorCreationParameters& parameters = {});
    engine::ProcessFunction getProcessFunction() override;
    bool isInportOptional(std::int32_t) override { return true; }
    void process(const engine::BlockContext& context);

private:
    engine::PortKind kind_ = engine::PortKind::none; // of outport 0
};

// The media length and media sample rate atoms' processors: a process function that does nothing.
class MediaLengthProcessor final : public kvl::mirror::DynamicPortsAtomProcessor
{
public:
    MediaLengthProcessor(const engine::ProcessorCreationRecord& record,
                         const engine::ProcessorCreationParameters& parameters = {});
    engine::ProcessFunction getProcessFunction() override;
    bool isInportOptional(std::int32_t) override { return true; }
    void process(const engine::BlockContext&) {}
};

class MediaSamplerateProcessor final : public kvl::mirror::DynamicPortsAtomProcessor
{
public:
    MediaSamplerateProcessor(const engine::ProcessorCreationRecord& record,
                             const engine::ProcessorCreationParameters& parameters = {});
    engine::ProcessFunction getProcessFunction() override;
    bool isInportOptional(std::int32_t) override { return true; }
    void process(const engine::BlockContext&) {}
};

// The sample recorder atom's processor: its ports only; never called per slice.
class SampleRecorderProcessor final : public kvl::mirror::DynamicPortsAtomProcessor
{
public:
    SampleRecorderProcessor(const engine::ProcessorCreationRecord& record,
                            const engine::ProcessorCreationParameters& parameters = {});
    bool isInportOptional(std::int32_t) override { return true; }
};

} // namespace kvl::mirror
