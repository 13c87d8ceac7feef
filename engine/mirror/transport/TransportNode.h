#pragma once

#include "engine/mirror/ComponentNode.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace engine {
struct BlockContext;
}

namespace kvl::core {

class GrooveNode;

// The node of a transport: it owns the song position and writes the transport's fields of the
// slice's block context. Its owner (the document root, or a preview transport) calls its steps
// directly, in this order every slice: the groove's step, advancePosition, fillBlockTiming, the
// graph, finishBlock; it has no process function of its own.
//
// What is here: the beat advancing frame by frame at the tempo while playing (per-frame beat
// tables of the slice), the context's timing fields, the play state and position set by a render
// or, for a preview transport, by message 8. Jumps, loops, punch, pre-roll, ticks and the MIDI
// clock come with the transport's own work.
//
// Constructed on the model thread; the steps and messages run on the audio thread;
// transportPosition may be read from any thread.
class TransportNode : public ComponentNode
{
public:
    // The longest slice the per-frame tables hold.
    static constexpr std::int32_t maxSliceFrames = 1024;
    // Message 8 (preview transports only): bool, start or stop playing.
    static constexpr std::int32_t playingMessage = 8;

    // Takes the groove's node (owned; may be null).
    TransportNode(EngineObject* object, GrooveNode* groove, double tempo = 120);
    ~TransportNode() override;

    void applyAttribute(std::int32_t messageId, engine::Arguments* arguments) override;

    GrooveNode* grooveNode() const noexcept { return groove_.get(); }
    // The arrangement the transport plays (not owned; may be null).
    void setArrangementNode(EngineObjectNode* node) noexcept { arrangement_ = node; }
    EngineObjectNode* arrangementNode() const noexcept { return arrangement_; }
    void markAsPreviewTransport() noexcept { preview_ = true; }
    bool isPreviewTransport() const noexcept { return preview_; }

    // Audio thread, once per slice.

    // Advances the position over the slice's frames at the tempo while playing and fills the
    // per-frame tables. Slices longer than maxSliceFrames are cut to it.
    virtual void advancePosition(const engine::BlockContext& engineContext);
    // `target` = `source` with this transport's fields of the slice and the processing delay.
    void fillBlockTiming(engine::BlockContext& target, const engine::BlockContext& source,
                         std::int32_t processingDelay) const;
    // After the graph: the time in seconds moves on; the slice's start and stop marks end.
    virtual void finishBlock(const engine::BlockContext& context);

    // Set by a render while the device does not process the graph (model thread), or by message 8.
    void setPosition(double beats) noexcept;
    void setPlaying(bool playing) noexcept { playing_ = playing; }
    // Playback from the next slice on, as the device's transport hands it over; audio thread.
    void startPlayback() noexcept { playing_ = true; }
    void stopPlayback() noexcept { playing_ = false; }
    void setTempo(double beatsPerMinute) noexcept { tempo_ = beatsPerMinute; }

    // The beat position at the start of the next slice; any thread.
    double transportPosition() const noexcept { return position_.load(std::memory_order_relaxed); }
    bool isPlaying() const noexcept { return playing_; }
    double tempo() const noexcept { return tempo_; }

private:
    std::unique_ptr<GrooveNode> groove_;
    EngineObjectNode* arrangement_ = nullptr;
    std::atomic<double> position_{0};
    double sliceStart_ = 0;
    double beatsInSlice_ = 0;
    double timeSeconds_ = 0;
    double tempo_;
    bool playing_ = false;
    bool wasPlaying_ = false;
    bool started_ = false;
    bool stopped_ = false;
    bool preview_ = false;
    std::int32_t frames_ = 0;
    double beatTable_[maxSliceFrames];
    double continuousBeatTable_[maxSliceFrames + 1];
    double beatsPerFrameTable_[maxSliceFrames];
};

} // namespace kvl::core
