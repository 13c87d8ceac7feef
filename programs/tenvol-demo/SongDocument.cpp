/*
 * Turns a number of bars into the demo song and writes it out as JSON document text. song()
 * computes plain lists of notes, lane points and levels; songDocumentText() builds the object tree
 * from them with one ObjectMaker, hanging clips, devices, sends, the volume lane and the render
 * task on the tracks. Each device's insides are wired by index through ContentsMaker. The tree has
 * to be complete before it is linked, numbered and written, in that order. Every path in the text
 * starts with the placeholder, and the last two functions edit the finished text without parsing
 * it.
 */
#include "programs/tenvol-demo/SongDocument.h"

#include "model/tests/SyntheticDocument.h"

#include "kavel_common_atoms/AudioDelayAtom.h"
#include "kavel_common_atoms/AudioVoiceCombinerAtom.h"
#include "kavel_common_atoms/ConstantValueAtom.h"
#include "kavel_common_atoms/PolyphonicNoteVoiceAtom.h"
#include "kavel_common_atoms/SamplePlayerAtom.h"
#include "kavel_common_atoms/SamplerResourceComponent.h"
#include "kavel_core/ArrangementAutomationTimeline.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/AudioRenderingSubTask.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/DecimalValueEvent.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/DeviceEnabledValueAtom.h"
#include "kavel_core/DeviceType.h"
#include "kavel_core/DrumChoke.h"
#include "kavel_core/DrumPads.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/FloatAutomationEventTimeline.h"
#include "kavel_core/InportConnection.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/KavelDocument.h"
#include "kavel_core/MediaManager.h"
#include "kavel_core/MixerModule.h"
#include "kavel_core/NativeDevice.h"
#include "kavel_core/NestedDeviceChain.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/NotePort.h"
#include "kavel_core/NoteTriggerPort.h"
#include "kavel_core/PermanentAutomationLane.h"
#include "kavel_core/ProxyInPortComponent.h"
#include "kavel_core/ProxyOutPortComponent.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SampleBitDepth.h"
#include "kavel_core/SampleReferencePrimeLocation.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/SendValueAtom.h"
#include "kavel_core/SingleSampleResource.h"
#include "kavel_core/SoundPort.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackAudioDestination.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/TrackType.h"
#include "kavel_core/Transport.h"
#include "kavel_core/VolumeValueAtom.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include "base/core/String.h"

namespace tenvol::demo {

namespace {

using base::core::SmartPtr;
using namespace kvl::core;

// Reads up to the first null byte, as it passes through c_str(); the bytes are taken as UTF-8.
base::core::String text(const std::string& value)
{
    return base::core::String::fromUtf8(value.c_str());
}

// The sampler resources, the prime locations and the render outputs all get their paths here, so
// one text replacement moves them together: "mix.wav" becomes "@OUTPUT@/mix.wav".
std::string underOutput(const std::string& file)
{
    return std::string(outputPlaceholder) + "/" + file;
}

// A minor, F major, C major, G major: one chord a bar, round and round.
constexpr std::array<std::int32_t, 4> bassRoots = {45, 41, 48, 43};
// Indexed by bar % 4 like bassRoots, so the two tables must stay in step: bar 4 starts over with
// root 45 under 57, 60, 64. Some chords are inversions, which keeps neighbouring chords close in
// pitch.
constexpr std::array<std::array<std::int32_t, 3>, 4> padChords = {
    {{57, 60, 64}, {53, 57, 60}, {55, 60, 64}, {55, 59, 62}}};

// The pads play their samples until the note ends: a note lasts about as long as its sample, and
// the open hat on the last eighth of a bar rings on until the next bar's first closed hat chokes it.
std::vector<SongNote> drumNotes(std::int32_t bars)
{
    std::vector<SongNote> notes;
    for (std::int32_t bar = 0; bar < bars; ++bar) {
        const double at = double(bar) * beatsPerBar;
        // Eight steps of half a beat fill a bar of four beats; a different beatsPerBar would need
        // another count here and in bassNotes(). The notes come out in time order, which addClip()
        // keeps.
        for (std::int32_t eighth = 0; eighth < 8; ++eighth) {
            const double beat = at + 0.5 * eighth;
            // The kick falls on the first and third beats, and every second bar adds one on the
            // sixth eighth: in bar 1 that is beat 4 + 2.5 = 6.5.
            if (eighth == 0 || eighth == 4 || (eighth == 5 && bar % 2 == 1))
                notes.push_back({beat, 0.45, kick, 1.0});
            if (eighth == 2 || eighth == 6)
                notes.push_back({beat, 0.45, snare, 0.9});
            // The open hat takes the closed hat's place on this eighth. It starts at 3.5 and lasts
            // to 4.5, past the next bar's closed hat at 4.0, so there is still something to choke.
            // In the last bar it runs half a beat beyond the song's end.
            if (eighth == 7)
                notes.push_back({beat, 1.0, openHat, 0.5});
            else
                notes.push_back({beat, 0.2, hat, eighth % 2 == 0 ? 0.6 : 0.4});
        }
    }
    return notes;
}

// Repeats the bar's root on every eighth, louder on the beat than off it. Each note lasts 0.4 of
// its 0.5 beat, so a note has ended before the same pitch starts again.
std::vector<SongNote> bassNotes(std::int32_t bars)
{
    std::vector<SongNote> notes;
    for (std::int32_t bar = 0; bar < bars; ++bar)
        for (std::int32_t eighth = 0; eighth < 8; ++eighth)
            notes.push_back({double(bar) * beatsPerBar + 0.5 * eighth, 0.4, bassRoots[std::size_t(bar % 4)],
                             eighth % 2 == 0 ? 0.9 : 0.7});
    return notes;
}

// Holds each chord for 3.9 beats. The gap of 0.1 beat matters where neighbouring chords share a
// pitch, as 57 and 60 do in bars 0 and 1: the old note ends before the new one starts.
std::vector<SongNote> padNotes(std::int32_t bars)
{
    std::vector<SongNote> notes;
    for (std::int32_t bar = 0; bar < bars; ++bar)
        for (std::int32_t pitch : padChords[std::size_t(bar % 4)])
            notes.push_back({double(bar) * beatsPerBar, beatsPerBar - 0.1, pitch, 0.6});
    return notes;
}

// The bass's volume: low in the first bar of every two, higher in the second (under unity, so
// that the mix stays below 0 dBFS).
std::vector<SongPoint> bassVolumeLane(std::int32_t bars)
{
    constexpr double low = 0.14;
    constexpr double high = 0.4;
    // At 120 beats a minute this is about half a millisecond. It also keeps the two points of a
    // step at different times, in rising order.
    constexpr double edge = 1.0 / 1024; // a step as steep as the lane allows
    std::vector<SongPoint> points;
    // Two points hold each level. Bar 0 gives (0, 0.14), (3.999, 0.14), (4, 0.4) and (7.999, 0.4),
    // and bar 2 starts again at beat 8. With an odd number of bars the last pair of points lies
    // beyond the song's end.
    for (std::int32_t bar = 0; bar < bars; bar += 2) {
        const double at = double(bar) * beatsPerBar;
        points.push_back({at, low});
        points.push_back({at + beatsPerBar - edge, low});
        points.push_back({at + beatsPerBar, high});
        points.push_back({at + 2 * beatsPerBar - edge, high});
    }
    return points;
}

// The child components of a device's contents with their editor states and connections, as the
// application saves them.
class ContentsMaker
{
public:
    // The maker is kept by reference and must outlive this object. Use one ContentsMaker for one
    // device: add the children, connect them by the returned indices, then call finish() once.
    ContentsMaker(model::test::ObjectMaker& maker, std::int32_t polyphony)
        : maker_(maker), contents_(maker.make<DeviceContents>())
    {
        contents_->applyPolyphony(polyphony);
    }

    // Each call makes a new port, so the port lists passed to add() need one call for every port,
    // even where several are of the same kind.
    template <class P> SmartPtr<Port> port() { return SmartPtr<Port>(maker_.make<P>()); }
    // The 2 here and the 3 below are positions in ChannelCount::values, not numbers of channels.
    SmartPtr<Port> mono() { return audio(2); }
    SmartPtr<Port> stereo() { return audio(3); }

    // Adds `component` with its ports; returns its index among the children.
    std::int32_t add(SmartPtr<Component> component, const std::vector<SmartPtr<Port>>& inputs,
                     const std::vector<SmartPtr<Port>>& outputs, bool polyphonic)
    {
        // Ports the component already has are dropped, so that a port's position in `inputs` or
        // `outputs` is exactly the index that connect() uses for it.
        component->clearInPorts();
        component->clearOutPorts();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            component->insertInPort(inputs[i].get(), std::int32_t(i));
        for (std::size_t i = 0; i < outputs.size(); ++i)
            component->insertOutPort(outputs[i].get(), std::int32_t(i));
        SmartPtr<ComponentEditorState> state = maker_.make<ComponentEditorState>();
        state->applyMonophonic(!polyphonic);
        // children_ and states_ grow together: entry i of one belongs to entry i of the other, and
        // connect() and finish() rely on that.
        children_.push_back(component);
        states_.push_back(state);
        // Nothing is removed from children_, so the index stays valid. It is also the child's
        // place in the execution order, so add a source before the children that read it.
        return std::int32_t(children_.size() - 1);
    }
    // Has no inputs and a single mono output, read as outport 0. One constant can feed several
    // inports, as the sampler's zero does.
    std::int32_t constant(double value)
    {
        SmartPtr<kvl::common_atoms::ConstantValueAtom> atom =
            maker_.make<kvl::common_atoms::ConstantValueAtom>();
        atom->applyConstantValue(value);
        return add(atom, {}, {mono()}, false);
    }
    // The module's input and output of this port's kind.
    std::int32_t proxyIn(SmartPtr<Port> port)
    {
        // The proxy gets its port through setPort(), so the lists given to add() are empty.
        // Connections address that port as index 0 all the same.
        SmartPtr<ProxyInPortComponent> proxy = maker_.make<ProxyInPortComponent>();
        proxy->setPort(port.get());
        proxiesIn_.push_back(proxy.get());
        return add(proxy, {}, {}, false);
    }
    std::int32_t proxyOut(SmartPtr<Port> port)
    {
        SmartPtr<ProxyOutPortComponent> proxy = maker_.make<ProxyOutPortComponent>();
        proxy->setPort(port.get());
        proxiesOut_.push_back(proxy.get());
        return add(proxy, {}, {}, false);
    }
    // Child `target`'s inport `inport` reads child `source`'s outport `outport`.
    void connect(std::int32_t target, std::int32_t inport, std::int32_t source, std::int32_t outport)
    {
        ComponentEditorState* state = states_[std::size_t(target)].get();
        // Fills skipped inports with connections that have no source, so that the list position
        // equals the inport. Connecting inport 1 on a fresh state puts an open connection at 0 and
        // the real one at 1.
        while (state->inportConnectionsCount() < inport) {
            SmartPtr<InportConnection> open = maker_.make<InportConnection>();
            open->setSourceComponent(nullptr);
            state->insertInportConnection(open.get(), state->inportConnectionsCount());
        }
        SmartPtr<InportConnection> connection = maker_.make<InportConnection>();
        connection->setSourceComponent(children_[std::size_t(source)].get());
        connection->applyOutportIndex(outport);
        connection->applyHighQuality(false);
        // This inserts and does not replace, so connect a target's inports in ascending order and
        // each at most once; otherwise connections already made would move to another inport.
        state->insertInportConnection(connection.get(), inport);
    }
    // The contents, their children run in the order they were added.
    SmartPtr<DeviceContents> finish()
    {
        // The order is simply 0, 1, 2 and so on, in 16-bit entries. It is right because the
        // callers add sources first: in the sampler the voices come before the player, and the
        // player before the combiner.
        std::vector<std::int16_t> order;
        for (std::size_t i = 0; i < children_.size(); ++i) {
            contents_->insertChildComponent(children_[i].get(), std::int32_t(i));
            contents_->insertChildComponentEditorState(states_[i].get(), std::int32_t(i));
            order.push_back(std::int16_t(i));
        }
        // Proxies are listed separately from the children, numbered in the order they were made.
        // The same objects are already among the children inserted above.
        for (std::size_t i = 0; i < proxiesIn_.size(); ++i)
            contents_->insertProxyInPort(proxiesIn_[i], std::int32_t(i));
        for (std::size_t i = 0; i < proxiesOut_.size(); ++i)
            contents_->insertProxyOutPort(proxiesOut_[i], std::int32_t(i));
        contents_->applyChildComponentExecutionOrder(order);
        return contents_;
    }

private:
    SmartPtr<Port> audio(std::int32_t channels) // channel_count ordinal
    {
        SmartPtr<AudioPort> port = maker_.make<AudioPort>();
        port->applyChannelCount(&ChannelCount::values[channels]);
        return SmartPtr<Port>(port);
    }

    model::test::ObjectMaker& maker_;
    SmartPtr<DeviceContents> contents_;
    std::vector<SmartPtr<Component>> children_;
    std::vector<SmartPtr<ComponentEditorState>> states_;
    // Plain pointers are enough here: children_ holds a reference to each of these proxies for as
    // long as the maker lives.
    std::vector<ProxyInPortComponent*> proxiesIn_;
    std::vector<ProxyOutPortComponent*> proxiesOut_;
};

// A native device on `contents` at the end of the chain: with a note input (an instrument) or an
// audio one (an effect), on.
void addDevice(model::test::ObjectMaker& maker, DeviceChain& chain, SmartPtr<DeviceContents> contents,
               bool instrument)
{
    constexpr std::int32_t audioToAudio = 0, noteToAudio = 2; // device_type ordinals
    SmartPtr<NativeDevice> device = maker.make<NativeDevice>();
    // Both the type and the input flags below follow from `instrument`, so they cannot disagree.
    device->applyDeviceType(&DeviceType::values[instrument ? noteToAudio : audioToAudio]);
    device->applyHasNoteInput(instrument);
    device->applyHasAudioInput(!instrument);
    device->applyHasAudioOutput(true);
    device->applyEffectiveActive(true);
    device->getEnabled()->applyValue(true);
    model::test::setOwnedTarget(device.get(), "device_contents", contents.get());
    if (instrument)
        chain.applyPositionOfFirstInstrument(chain.devicesCount());
    chain.insertDevice(device.get(), chain.devicesCount());
    // The chain keeps two lists, one of its devices and one for playback, and the same device goes
    // at the end of both.
    chain.insertPlaybackDevice(device.get(), chain.playbackDevicesCount());
}

// A sampler on one sample: the notes into polyphonic voices, each voice a sample player on the
// sample (no pitch offset, the whole region, its loop off), the voices summed and faded out over
// drumRelease once released or choked.
SmartPtr<DeviceContents> samplerContents(model::test::ObjectMaker& maker, const DrumSample& sample)
{
    namespace atoms = kvl::common_atoms;
    // The sampler gets a polyphony of 4; the drum machine around it and the delay use 1.
    ContentsMaker contents(maker, 4);
    const std::int32_t notes = contents.proxyIn(contents.port<NotePort>());
    // Ports are given by position. Of these, the connections below use inport 0 for the notes and
    // outport 0 for the trigger; the other inputs get no connection.
    const std::int32_t voices =
        contents.add(maker.make<atoms::PolyphonicNoteVoiceAtom>(),
                     {contents.port<NotePort>(), contents.port<BooleanPort>(), contents.port<BooleanPort>(),
                      contents.mono(), contents.port<BooleanPort>()},
                     {contents.port<NoteTriggerPort>(), contents.mono(), contents.mono(), contents.mono(),
                      contents.mono(), contents.mono(), contents.mono(), contents.mono()},
                     true);
    SmartPtr<SingleSampleResource> file = maker.make<SingleSampleResource>();
    // Must be the same string as the path in primeDrumSamples(), since the path is what both have
    // to name the sample by; both build it with text(underOutput()).
    file->applyLocalPlaybackPath(text(underOutput(sample.file)));
    file->applyGainDb(sample.gainDb);
    // The region ends at the sample's full length in seconds, 0.4 for the kick. Changing a length
    // in drumSamples therefore changes both the written file and this end.
    file->applySampleEnd(sample.seconds);
    SmartPtr<atoms::SamplerResourceComponent> resource = maker.make<atoms::SamplerResourceComponent>();
    // One resource object under two properties: the component owns it through the first, and the
    // second just refers to it.
    model::test::setOwnedTarget(resource.get(), "resource", file.get());
    model::test::setWeakTarget(resource.get(), "playback_resource", file.get());
    const std::int32_t resourceIndex = contents.add(resource, {}, {contents.port<SoundPort>()}, false);
    // Three constants cover five control inputs: zero feeds the player's inports 2, 3 and 4, one
    // feeds its inport 5, and release feeds the combiner's inport 2.
    const std::int32_t zero = contents.constant(0);
    const std::int32_t one = contents.constant(1);
    const std::int32_t release = contents.constant(drumRelease);
    const std::int32_t player =
        contents.add(maker.make<atoms::SamplePlayerAtom>(),
                     {contents.port<SoundPort>(), contents.port<NoteTriggerPort>(), contents.mono(),
                      contents.mono(), contents.mono(), contents.mono()},
                     {contents.stereo(), contents.port<BooleanPort>()}, true);
    // Marked polyphonic like the voice atom and the player it reads, although what leaves it is
    // the summed signal. It takes the player's audio from outport 0 and the player's boolean
    // output from outport 1.
    const std::int32_t combiner = contents.add(
        maker.make<atoms::AudioVoiceCombinerAtom>(),
        {contents.stereo(), contents.port<BooleanPort>(), contents.mono()}, {contents.stereo()}, true);
    const std::int32_t output = contents.proxyOut(contents.stereo());
    // From here on the inports of each target are connected in ascending order, as connect()
    // needs.
    contents.connect(voices, 0, notes, 0);
    contents.connect(player, 0, resourceIndex, 0);
    contents.connect(player, 1, voices, 0);
    contents.connect(player, 2, zero, 0);
    contents.connect(player, 3, zero, 0);
    contents.connect(player, 4, zero, 0);
    contents.connect(player, 5, one, 0);
    contents.connect(combiner, 0, player, 0);
    contents.connect(combiner, 1, player, 1);
    contents.connect(combiner, 2, release, 0);
    contents.connect(output, 0, combiner, 0);
    return contents.finish();
}

// The drum machine: its notes into drum pads, one pad (a nested chain for drums on the pad's key)
// with a sampler for each drum sample, and the choke pair.
void addDrumMachine(model::test::ObjectMaker& maker, Track& track)
{
    SmartPtr<DrumPads> pads = maker.make<DrumPads>();
    // Each pad has a device chain of its own with one sampler in it. The pad answers to the
    // sample's pitch, so the pitches in drumNotes() and drumSamples must match: a note on key 38
    // reaches the snare pad.
    for (std::size_t i = 0; i < drumSamples.size(); ++i) {
        SmartPtr<NestedDeviceChain> pad = maker.make<NestedDeviceChain>();
        pad->applyIsForDrums(true);
        pad->applyPlayNote(drumSamples[i].pitch);
        pad->applyActive(true);
        addDevice(maker, *pad->getDeviceChain(), samplerContents(maker, drumSamples[i]), true);
        pads->insertNestedDeviceChain(pad.get(), std::int32_t(i));
    }
    SmartPtr<DrumChoke> choke = maker.make<DrumChoke>();
    // Keys, not pad positions: a note on 42, the closed hat, silences the pad on 46, the open hat.
    choke->applySrcKey(drumChoke.source);
    choke->applyDstKey(drumChoke.destination);
    pads->insertChoke(choke.get(), 0);

    ContentsMaker contents(maker, 1);
    const std::int32_t notes = contents.proxyIn(contents.port<NotePort>());
    // The pads take audio at inport 0 and notes at inport 1. Nothing feeds the audio input, so
    // connecting the notes at 1 below leaves an open connection at 0.
    const std::int32_t padsIndex =
        contents.add(pads, {contents.stereo(), contents.port<NotePort>()}, {contents.stereo()}, false);
    const std::int32_t output = contents.proxyOut(contents.stereo());
    contents.connect(padsIndex, 1, notes, 0);
    contents.connect(output, 0, padsIndex, 0);
    // The inner samplers sit in the pads' chains; this outer device, which wraps the pads, is the
    // one that goes on the track.
    addDevice(maker, *track.getDeviceChain(), contents.finish(), true);
    track.applyActive(true);
    track.applyIsArrangementActive(true);
}

// The return track's delay: its audio input through the delay atom (delayTime, delayMix,
// delayFeedback).
void addDelay(model::test::ObjectMaker& maker, Track& track)
{
    ContentsMaker contents(maker, 1);
    const std::int32_t input = contents.proxyIn(contents.stereo());
    // The time is in seconds and does not follow the tempo. At 120 beats a minute a beat is 0.5 s,
    // so 0.75 beat is 0.375 s; another tempo needs another delayTime.
    const std::int32_t time = contents.constant(delayTime);
    const std::int32_t mix = contents.constant(delayMix);
    const std::int32_t feedback = contents.constant(delayFeedback);
    // The atom takes the mix before the feedback: inport 1 gets 0.375, inport 2 gets 1.0 and
    // inport 3 gets 0.35. Swapping the last two would still connect, as all three are mono.
    const std::int32_t delay = contents.add(
        maker.make<kvl::common_atoms::AudioDelayAtom>(),
        {contents.stereo(), contents.mono(), contents.mono(), contents.mono()}, {contents.stereo()}, false);
    const std::int32_t output = contents.proxyOut(contents.stereo());
    contents.connect(delay, 0, input, 0);
    contents.connect(delay, 1, time, 0);
    contents.connect(delay, 2, mix, 0);
    contents.connect(delay, 3, feedback, 0);
    contents.connect(output, 0, delay, 0);
    addDevice(maker, *track.getDeviceChain(), contents.finish(), false);
}

// The document's media manager keeps the drum samples loaded (each fits its first block), as the
// application primes the samples a document plays: a note finds its sample in memory from the
// render's first frame.
void primeDrumSamples(model::test::ObjectMaker& maker, KavelDocument& document)
{
    MediaManager* media = document.getMediaManager();
    // Without a media manager the loop ends at once and no sample is primed.
    for (std::size_t i = 0; media && i < drumSamples.size(); ++i) {
        SmartPtr<SampleReferencePrimeLocation> location = maker.make<SampleReferencePrimeLocation>();
        location->setLocalPlaybackPath(text(underOutput(drumSamples[i].file)));
        location->applyInterleavedBlockRanges({0, 0});
        media->insertPrimeLocation(location.get(), std::int32_t(i));
    }
}

// The name is stored as the title of the track's timeline, not on the track itself; addClip()
// reads it from there to name the clip.
SmartPtr<Track> makeTrack(model::test::ObjectMaker& maker, const std::string& name)
{
    SmartPtr<Track> track = maker.make<Track>();
    track->getTimeline()->applyTitle(text(name));
    model::test::setOwnedTarget(track->getTimeline(), "track", track.get());
    return track;
}

void addClip(model::test::ObjectMaker& maker, Track& track, const std::vector<SongNote>& notes, double length)
{
    SmartPtr<InstrumentNoteClipEvent> clip = maker.make<InstrumentNoteClipEvent>();
    // The clip starts at beat 0, so a note's time within the clip is also its beat in the song. A
    // clip starting later would need the note times shifted.
    clip->applyTime(0);
    clip->applyDuration(length);
    clip->applyName(track.getTimeline()->getTitle());
    clip->applyBPM(tempo);
    // The cast is unchecked: it relies on a clip of this type having a content timeline for
    // instrument notes.
    auto* content = static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
    NoteEventTimeline* timeline = content->getNoteTimeline();
    for (std::size_t i = 0; i < notes.size(); ++i) {
        SmartPtr<InstrumentNoteEvent> note = maker.make<InstrumentNoteEvent>();
        note->applyTime(notes[i].time);
        note->applyDuration(notes[i].duration);
        note->applyPitch(notes[i].pitch);
        note->applyNoteOnVelocity(notes[i].velocity);
        // SongNote has no release velocity, so every note gets the same middle value.
        note->applyNoteOffVelocity(0.5);
        // Notes keep their order in the list, and the three note generators fill their lists by
        // rising time.
        timeline->insertEvent(note.get(), std::int32_t(i));
    }
    NoteClipEventTimeline* clips = track.getTimeline()->getClipTimeline();
    clips->insertEvent(clip.get(), clips->eventsCount());
}

// The lane that plays points into the track mixer's volume.
void addVolumeLane(model::test::ObjectMaker& maker, Track& track, const std::vector<SongPoint>& points)
{
    // The atom is the one the mixer already has. The timeline and the lane below both refer to it
    // weakly, so it stays the mixer's, and both must name the same atom for the lane to show what
    // the timeline drives.
    VolumeValueAtom* volume = track.getMixer()->getVolume();
    SmartPtr<FloatAutomationEventTimeline> events = maker.make<FloatAutomationEventTimeline>();
    for (std::size_t i = 0; i < points.size(); ++i) {
        SmartPtr<DecimalValueEvent> point = maker.make<DecimalValueEvent>();
        point->applyTime(points[i].time);
        point->applyValue(points[i].value);
        events->insertEvent(point.get(), std::int32_t(i));
    }
    SmartPtr<ArrangementAutomationTimeline> timeline = maker.make<ArrangementAutomationTimeline>();
    model::test::setOwnedTarget(timeline.get(), "automation_event_timeline", events.get());
    model::test::setWeakTarget(timeline.get(), "value_atom", volume);
    // Two holders: the track's timeline gets the automation with its points, the track itself gets
    // the lane that refers to it.
    track.getTimeline()->insertAutomationTimeline(timeline.get(), 0);

    SmartPtr<PermanentAutomationLane> lane = maker.make<PermanentAutomationLane>();
    model::test::setWeakTarget(lane.get(), "value_atom", volume);
    model::test::setWeakTarget(lane.get(), "arrangement_track_automation_timeline", timeline.get());
    track.insertAutomationLane(lane.get(), 0);
}

SmartPtr<RenderingTask> makeRenderTask(model::test::ObjectMaker& maker, const Song& song, TrackGroup& group,
                                       const std::vector<Track*>& tracks)
{
    SmartPtr<RenderingTask> task = maker.make<RenderingTask>();
    task->applyStartBeatTime(0);
    // Sixteen bars end at beat 64, which is 32 seconds at 120 beats a minute. Delay echoes after
    // that beat fall outside the range.
    task->applyEndBeatTime(song.endBeat());
    task->applyBitDepth(&SampleBitDepth::values[1]); // 24-bit
    task->applyDither(false);
    task->getEngineSharedMemoryHelper()->applyOffsetIntoSharedMemory(progressCell);
    const auto addSubTask = [&](const std::string& file, EngineObject* source) {
        SmartPtr<AudioRenderingSubTask> sub = maker.make<AudioRenderingSubTask>();
        sub->applyOutputFile(text(underOutput(file)));
        sub->applyOutputLatency(0);
        // The source is a weak reference: the task names an object that belongs elsewhere in the
        // document and does not own it.
        model::test::setWeakTarget(sub.get(), "source_object", source);
        task->insertSubTask(sub.get(), task->subTasksCount());
    };
    // The mix is the first subtask and takes the whole group as its source; track i then becomes
    // subtask i + 1. `tracks` and song.tracks must have the same order, or stems would land in
    // each other's files.
    addSubTask(mixFile, &group);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        addSubTask(song.tracks[i].stemFile, tracks[i]);
    return task;
}

} // namespace

// The order of the tracks is fixed: songDocumentText() picks the drum machine, the instruments,
// the volume lane and the send by index and takes the last track as the return. With 0 bars the
// note lists and the lane are empty and the end is beat 0.
Song song(std::int32_t bars)
{
    Song made;
    made.bars = bars;
    made.tracks = {{"Drums", "stem-drums.wav", drumNotes(bars), 0.3},
                   {"Bass", "stem-bass.wav", bassNotes(bars), 0.35},
                   {"Pad", "stem-pad.wav", padNotes(bars), 0.15},
                   {"Delay return", "stem-delay-return.wav", {}, 0.7}};
    made.bassVolume = bassVolumeLane(bars);
    made.sendAmount = 0.5;
    return made;
}

std::string songDocumentText(std::int32_t bars)
{
    const Song made = song(bars);
    model::test::ObjectMaker maker;
    SmartPtr<KavelDocument> document = maker.make<KavelDocument>();
    // The maker filled the required track group with its master track: the tracks go there.
    TrackGroup* group = document->getTrackGroup();

    std::vector<SmartPtr<Track>> tracks;
    for (const SongTrack& spec : made.tracks)
        tracks.push_back(makeTrack(maker, spec.name));
    // A reference into the vector's last pointer target; the vector keeps the track alive until
    // the function returns.
    Track& returnTrack = *tracks.back();
    returnTrack.applyTrackType(&TrackType::values[1]); // audio: it plays what the send brings
    // Stops before the last track: the return has no notes, so it gets no clip, and it belongs
    // with the effect tracks.
    for (std::size_t i = 0; i + 1 < tracks.size(); ++i) {
        // A track enters the group twice, in the list of its kind and in the list of all tracks.
        // The return is added last, so the common list keeps the order of made.tracks.
        group->insertOwnedMainTrack(tracks[i].get(), group->ownedMainTracksCount());
        group->insertTrack(tracks[i].get(), group->tracksCount());
        addClip(maker, *tracks[i], made.tracks[i].notes, made.endBeat());
    }
    group->insertOwnedEffectTrack(&returnTrack, 0);
    group->insertTrack(&returnTrack, group->tracksCount());
    // The drums play the drum machine, bass and pad the atom instrument, the return its delay; every
    // mixer below unity keeps the mix under 0 dBFS.
    addDrumMachine(maker, *tracks[0]);
    maker.addInstrument(*tracks[1]);
    maker.addInstrument(*tracks[2]);
    addDelay(maker, returnTrack);
    primeDrumSamples(maker, *document);
    // This sets each mixer's resting value. For the bass it is 0.35, which the lane added below
    // overrides with 0.14 and 0.4 during playback.
    for (std::size_t i = 0; i < tracks.size(); ++i)
        tracks[i]->getMixer()->getVolume()->applyValue(made.tracks[i].volume);
    group->getMasterTrack()->getMixer()->getVolume()->applyValue(masterVolume);
    addVolumeLane(maker, *tracks[1], made.bassVolume);
    // The routing call hands back the sends it made for the pad track, and each gets the amount
    // 0.5.
    for (SendModule* send : maker.routeToMaster(*group, *tracks[2]))
        send->getSendAmount()->applyValue(made.sendAmount);

    std::vector<Track*> raw;
    for (const SmartPtr<Track>& track : tracks)
        raw.push_back(track.get());
    SmartPtr<RenderingTask> task = makeRenderTask(maker, made, *group, raw);
    document->insertQueuedRenderingTask(task.get(), 0);

    maker.link();
    // The document only shares its transport: the first track owns it, which puts it in the
    // document's tree, where a client registers it and the protocol can name it.
    if (Transport* transport = document->getTransport()) {
        model::test::setOwnedTarget(tracks[0].get(), "transport", transport);
        if (transport->getTempo())
            transport->getTempo()->applyValue(tempo);
    }
    // Number the objects last: anything put into the tree after this point would be written
    // without having been numbered here.
    model::test::numberObjects(document.get());
    return olvest::json_io::writeObjectToText(document.get(), olvest::core::allPropertiesWriteOptions())
        .toUtf8();
}

std::string songTextForFolder(const std::string& text, const std::string& folder)
{
    std::string escaped;
    // Quotes and backslashes get a backslash, so a"b becomes a\"b. Other characters are copied
    // unchanged, so the folder must not contain control characters, which JSON does not allow in a
    // string.
    for (char c : folder) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    std::string result;
    std::size_t from = 0;
    // The search runs over the source text and goes on after each placeholder, so a folder name
    // that itself contains the placeholder is not replaced again. With "/tmp/out",
    // "@OUTPUT@/mix.wav" gives "/tmp/out" and then "/mix.wav".
    for (std::size_t at; (at = text.find(outputPlaceholder, from)) != std::string::npos;) {
        result.append(text, from, at - from);
        result += escaped;
        from = at + outputPlaceholder.size();
    }
    // Copies what follows the last placeholder, or the whole text when there is none.
    result.append(text, from);
    return result;
}

std::string withSleepSwitchedOff(std::string text, std::size_t* replaced)
{
    // Must match the writer's output to the character, including the spaces around the colon. Text
    // in another layout has no matches, is returned unchanged and gives a count of 0.
    const std::string threshold = "\"sleep_level_threshold(1977)\" : ";
    std::size_t count = 0;
    for (std::size_t at = text.find(threshold); at != std::string::npos; at = text.find(threshold, at)) {
        at += threshold.size();
        // The old value runs from the end of the key to the next comma, so a comma has to follow
        // it. For "-70.0," five characters are replaced; the search then goes on from the new
        // value, which cannot match the key.
        text.replace(at, text.find(',', at) - at, "-200.0");
        ++count;
    }
    if (replaced)
        *replaced = count;
    return text;
}

} // namespace tenvol::demo
