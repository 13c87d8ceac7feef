#pragma once

#include "olvest/client/CustomBuffer.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace olvest::core {
class EnumValue;
class ModelObject;
} // namespace olvest::core

namespace kvl::core {

class TrackRecorder;
class ValueAtom;

// What a track recorder collects between two flushes of the document's client: notes with their
// lengths and expressions, automation points, warp markers, the clear range and the running lengths
// of the clips being recorded. The client flushes it before its own changes, and the recorder before
// every operation it sends directly, so the application always receives collected data before the
// operation that follows it, in this order: warp markers, the clear range, the end of the launcher
// clip recorded into the arrangement, the notes and clip automation of the "arrangement" then the
// "launcher" mode, the track automation, the pending extension and the launcher clip's duration.
//
// Points of a constant value collapse to their two ends, and warp markers on one line of beats over
// samples to its ends. Object Manager thread only.
class TrackRecorderBuffer final : public olvest::client::CustomBuffer
{
public:
    enum Expression : std::int32_t { transpose, gain, pan, timbre, pressure, expressionCount };
    enum Mode : std::int32_t { arrangement, launcher, modeCount };

    TrackRecorderBuffer(olvest::client::Client* client, TrackRecorder& recorder);

    void flush() override;
    // Flushes one mode's notes and clip automation only.
    void flushMode(Mode mode);

    // The recording mode of an enumeration value ("arrangement" or "launcher"), or none.
    static std::optional<Mode> modeOf(const void* value);
    static olvest::core::EnumValue* modeValue(Mode mode);

    void addWarpMarker(double beats, std::int64_t sampleTime);
    void addClearRange(double start, double end);
    void setPendingExtension(double end) { pendingExtension_ = end; }
    void setPendingLauncherDuration(double length) { pendingDuration_ = length; }
    void startLauncherClipOnArrangement() { launcherOnArrangement_ = LauncherOnArrangement{0, true}; }
    void setLauncherClipOnArrangementEnd(double end);
    void releaseLauncherClipOnArrangement() { launcherOnArrangement_.reset(); }

    void noteOn(Mode mode, std::int32_t noteId, double position, std::int32_t key, float velocity);
    // False when no note with the id is held (nothing changes).
    bool noteOff(Mode mode, std::int32_t noteId, double length, float releaseVelocity);
    bool heldNoteLength(Mode mode, std::int32_t noteId, double length);
    bool noteExpression(Mode mode, Expression expression, std::int32_t noteId, double beats, double value);

    // Track automation (`track`) or the launcher mode's clip automation of an atom.
    void addAutomationPoint(bool track, ValueAtom* atom, double position, double value);
    void extendAutomation(bool track, double position);
    void finishAutomation(bool track, ValueAtom* atom, double position);
    // Every track automation record extended and marked finished (the write's end).
    void finishAllTrackAutomation(double position);
    void dropTrackAutomation() { trackAutomation_.clear(); }
    // The launcher mode's clip automation goes without its unsent points or finish.
    void discardLauncherClipAutomation() { modes_[launcher].clipAutomation.clear(); }
    // Drops automation whose value atom is `object` or lies below it.
    void dropAutomationOf(const olvest::core::ModelObject* object);

private:
    using Points = std::vector<std::pair<double, double>>;

    struct Note
    {
        std::int32_t noteId = 0;
        double start = 0;
        bool startSent = false;
        double endValue = 0;
        bool ended = false;
        bool endSent = false;
        std::int32_t key = 0;
        float velocity = 0;
        float releaseVelocity = 0;
        std::optional<double> pendingLength;
        Points expressions[expressionCount];
    };
    struct Automation
    {
        ValueAtom* atom = nullptr;
        Points points{};
        bool finished = false;
        bool finishedSent = false;
        bool hasLastPoint = false;
        double lastPosition = 0;
        double lastValue = 0;
    };
    struct ModeBuffer
    {
        std::vector<Note> held;
        std::vector<Note> ended;
        std::vector<Automation> clipAutomation;
    };
    struct LauncherOnArrangement
    {
        double endTime;
        bool sent;
    };

    static void addPoint(Points& points, double position, double value);
    static void extend(std::vector<Automation>& records, double position);
    Note* heldNote(Mode mode, std::int32_t noteId);
    std::vector<Automation>& automationList(bool track)
    {
        return track ? trackAutomation_ : modes_[launcher].clipAutomation;
    }
    void sendNote(Mode mode, Note& note);
    void sendAutomation(bool track, Automation& record);

    TrackRecorder& recorder_;
    std::vector<std::pair<double, std::int64_t>> warpMarkers_;
    std::optional<std::pair<double, double>> clearRange_;
    std::optional<LauncherOnArrangement> launcherOnArrangement_;
    ModeBuffer modes_[modeCount];
    std::vector<Automation> trackAutomation_;
    std::optional<double> pendingExtension_;
    std::optional<double> pendingDuration_;
};

} // namespace kvl::core
