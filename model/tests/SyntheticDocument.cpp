#include "SyntheticDocument.h"

#include "EngineTestModel.h"

#include "kavel_common_atoms/AhdsrAtom.h"
#include "kavel_common_atoms/AudioDelayAtom.h"
#include "kavel_common_atoms/AudioVoiceCombinerAtom.h"
#include "kavel_common_atoms/BufferReaderAtom.h"
#include "kavel_common_atoms/BufferWriterAtom.h"
#include "kavel_common_atoms/ConstantIntegerValueAtom.h"
#include "kavel_common_atoms/ConstantValueAtom.h"
#include "kavel_common_atoms/KeyToFrequencyAtom.h"
#include "kavel_common_atoms/MultiplyAtom.h"
#include "kavel_common_atoms/NoteDelayCompensationAtom.h"
#include "kavel_common_atoms/PolyphonicNoteVoiceAtom.h"
#include "kavel_common_atoms/SineOscillatorAtom.h"
#include "kavel_common_atoms/SvfFilterAtom.h"
#include "kavel_core/ArrangementTimeline.h"
#include "kavel_core/Atom.h"
#include "kavel_core/AudioBusType.h"
#include "kavel_core/AudioNoteClipContentTimeline.h"
#include "kavel_core/AudioNoteClipEvent.h"
#include "kavel_core/AudioNoteContentTimeline.h"
#include "kavel_core/AudioNoteEvent.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/AudioRenderingSubTask.h"
#include "kavel_core/BiquadPort.h"
#include "kavel_core/BoolValueEvent.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/CueMarkerTimeline.h"
#include "kavel_core/DecimalPort.h"
#include "kavel_core/DecimalValueEvent.h"
#include "kavel_core/DeviceChain.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/DeviceEnabledValueAtom.h"
#include "kavel_core/DeviceMacro.h"
#include "kavel_core/DeviceType.h"
#include "kavel_core/DrumChoke.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/FilePreviewPlayer.h"
#include "kavel_core/IndexedValueEvent.h"
#include "kavel_core/InportConnection.h"
#include "kavel_core/InstrumentNoteClipContentTimeline.h"
#include "kavel_core/InstrumentNoteClipEvent.h"
#include "kavel_core/InstrumentNoteEvent.h"
#include "kavel_core/InstrumentNoteEventTimeline.h"
#include "kavel_core/IntegerPort.h"
#include "kavel_core/IntegerValueEvent.h"
#include "kavel_core/MatrixTrackSlots.h"
#include "kavel_core/MediaManager.h"
#include "kavel_core/ModulationSourceAtom.h"
#include "kavel_core/MonitoringAudioDestination.h"
#include "kavel_core/MultisampleZone.h"
#include "kavel_core/NativeDevice.h"
#include "kavel_core/NestedDeviceChain.h"
#include "kavel_core/NoteClipEventTimeline.h"
#include "kavel_core/NotePort.h"
#include "kavel_core/NoteTriggerPort.h"
#include "kavel_core/PerUserEngineSettings.h"
#include "kavel_core/PreviewTrackGroup.h"
#include "kavel_core/ProxyInPortComponent.h"
#include "kavel_core/ProxyOutPortComponent.h"
#include "kavel_core/RenderingTask.h"
#include "kavel_core/SampleBitDepth.h"
#include "kavel_core/SendAudioSource.h"
#include "kavel_core/SendModule.h"
#include "kavel_core/SharedOnsetEventTimelineReference.h"
#include "kavel_core/SoundPort.h"
#include "kavel_core/TempoValueAtom.h"
#include "kavel_core/TemporalEvent.h"
#include "kavel_core/Track.h"
#include "kavel_core/TrackAudioDestination.h"
#include "kavel_core/TrackAudioSourceWithCompensationDelay.h"
#include "kavel_core/TrackGroup.h"
#include "kavel_core/TrackMixerModule.h"
#include "kavel_core/TrackTimeline.h"
#include "kavel_core/Transport.h"
#include "kavel_core/TriggerPort.h"
#include "kavel_core/VolumeValueAtom.h"
#include "kavel_core/WarpEvent.h"
#include "kavel_core/WarpEventTimeline.h"
#include "kavel_core/WarpMode.h"

#include "engine/core/graph/Processor.h"
#include "engine/core/graph/ProcessorCreationRecord.h"
#include "engine/core/port/Inport.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/definitions/PropertyDefinition.h"
#include "olvest/core/relationships/OneToManyRelationshipDefinition.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/String.h"
#include "engine/core/processors/filters/FilterTestSupport.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace model::test {
namespace {

using base::core::SmartPtr;
using olvest::core::ClassDefinition;
using olvest::core::ModelObject;
using namespace kvl::core;

} // namespace

// Makes the objects of one document. The schema requires many one-to-ones (a track's mixer, device
// chain and routing points, a note's expression timelines...): every object made gets one of the
// first concrete class its required strong relationships accept, and, once the graph stands, its
// required weak and shared ones point at an object of the graph that they accept, as the
// application's documents always hold them. Every object made may become such a target, so none
// is replaced once made.
class Builder
{
public:
    template <class T> SmartPtr<T> make()
    {
        SmartPtr<T> object = T::newInstance();
        prepare(object.get(), 0);
        return object;
    }

    // Prepares an object made elsewhere as make() does.
    void prepareObject(ModelObject* object) { prepare(object, 0); }

    // An object of the engine's class named `className` whose strong one-to-ones named in `parts`
    // hold the objects given there, the rest filled as make() fills them.
    using Parts = std::vector<std::pair<const char*, SmartPtr<ModelObject>>>;
    SmartPtr<ModelObject> make(const char* className, const Parts& parts = {});
    SmartPtr<ModelObject> make(const ClassDefinition& clazz) { return make(&clazz, 0); }

    // Points every required weak or shared one-to-one left empty at an object of the graph; a
    // shared one that finds none gets an object of its own, which the writer then writes in full
    // where it first meets it.
    void link()
    {
        for (std::size_t i = 0; i < unlinked_.size(); ++i) {
            const auto [object, relationship] = unlinked_[i];
            if (relationship->getTarget(object))
                continue;
            ModelObject* target = candidateFor(object, relationship);
            if (!target && relationship->isShared()) {
                SmartPtr<ModelObject> made = make(concreteFor(relationship), 0);
                relationship->setTargetRaw(object, made.get());
                continue;
            }
            if (!target)
                throw std::logic_error("the document holds no target for the required \"" +
                                       relationship->getName().toUtf8() + "\" of a " +
                                       object->getDefinition()->getName().toUtf8());
            relationship->setTargetRaw(object, target);
        }
        unlinked_.clear();
    }

private:
    using OneToOne = olvest::core::OneToOneRelationshipDefinition;

    SmartPtr<ModelObject> make(const ClassDefinition* clazz, int depth)
    {
        SmartPtr<ModelObject> object = clazz->createInstance();
        object->bindRelationships();
        prepare(object.get(), depth);
        return object;
    }

    void prepare(ModelObject* object, int depth)
    {
        const ClassDefinition* clazz = object->getDefinition();
        byClass_[clazz].push_back(object);
        for (olvest::core::PropertyDefinition* property : clazz->getProperties())
            property->resetToDefault(object);
        for (const auto& member : clazz->getMembers()) {
            const olvest::core::MemberKind kind = member->getMemberKind();
            if (kind == olvest::core::MemberKind::oneToOne ||
                kind == olvest::core::MemberKind::movableOneToOne) {
                auto* relationship = static_cast<OneToOne*>(member.get());
                if (relationship->getMinCount() == 0)
                    continue;
                if (!relationship->isStrong())
                    unlinked_.emplace_back(object, relationship);
                else if (depth < maxDepth && !relationship->getTarget(object))
                    relationship->storeTarget(object, make(concreteFor(relationship), depth + 1).get());
            } else if (kind == olvest::core::MemberKind::oneToMany) {
                auto* relationship =
                    static_cast<olvest::core::OneToManyRelationshipDefinition*>(member.get());
                for (auto count = static_cast<std::uint64_t>(relationship->getCount(object));
                     relationship->isStrong() && count < relationship->getMinCount() && depth < maxDepth;
                     ++count)
                    relationship->appendItem(object, make(concreteFor(relationship), depth + 1).get());
            }
        }
    }

    // The first concrete class of the engine's modules that a relationship accepts.
    const ClassDefinition* concreteFor(const olvest::core::RelationshipDefinition* relationship)
    {
        const ClassDefinition* target = relationship->getTargetClass();
        auto [found, added] = concrete_.try_emplace(target, nullptr);
        if (added) {
            for (const ClassDefinition* clazz : engineModel().getClasses())
                if (!clazz->isAbstract() && clazz->isSubclassOf(target)) {
                    found->second = clazz;
                    break;
                }
            if (!found->second)
                throw std::logic_error("no concrete class for a required relationship");
        }
        return found->second;
    }

    // The first object made that the relationship accepts; a counted (shared) reference never
    // points at the object itself or an ancestor, which would make a cycle that nothing frees.
    ModelObject* candidateFor(ModelObject* object, const OneToOne* relationship) const
    {
        const ClassDefinition* target = relationship->getTargetClass();
        for (const auto& [clazz, objects] : byClass_) {
            if (!clazz->isSubclassOf(target))
                continue;
            auto found = std::find_if(objects.begin(), objects.end(), [&](ModelObject* candidate) {
                return !relationship->isShared() ||
                       (candidate != object && !object->isDescendantOf(candidate));
            });
            if (found != objects.end())
                return *found;
        }
        return nullptr;
    }

    static constexpr int maxDepth = 8;
    std::unordered_map<const ClassDefinition*, std::vector<ModelObject*>> byClass_;
    std::unordered_map<const ClassDefinition*, const ClassDefinition*> concrete_;
    std::vector<std::pair<ModelObject*, const OneToOne*>> unlinked_;
};

namespace {

// Sets a one-to-one that the engine may not change (the reader's way in).
void setOwned(ModelObject* owner, const char* name, ModelObject* target)
{
    auto* relationship = static_cast<olvest::core::OneToOneRelationshipDefinition*>(
        owner->getDefinition()->findRelationshipByName(base::core::String(name)));
    relationship->storeTarget(owner, target);
}

// Points a weak one-to-one at target.
void setWeak(ModelObject* owner, const char* name, ModelObject* target)
{
    auto* relationship = static_cast<olvest::core::OneToOneRelationshipDefinition*>(
        owner->getDefinition()->findRelationshipByName(base::core::String(name)));
    relationship->setTargetRaw(owner, target);
}

// The engine's class named `name` (a schema name: "drum_pads").
const ClassDefinition& engineClass(const char* name)
{
    static const std::unordered_map<std::string, const ClassDefinition*> byName = [] {
        std::unordered_map<std::string, const ClassDefinition*> classes;
        for (const ClassDefinition* clazz : engineModel().getClasses())
            classes.emplace(clazz->getName().toUtf8(), clazz);
        return classes;
    }();
    const auto found = byName.find(name);
    if (found == byName.end())
        throw std::logic_error(std::string("the engine's model has no class ") + name);
    return *found->second;
}

// Puts `object` into owner's relationship named `name`: at the end of a list, or as the target of
// a one-to-one (held if strong, pointed at otherwise). Answers the object.
ModelObject* put(ModelObject* owner, const char* name, const SmartPtr<ModelObject>& object)
{
    olvest::core::RelationshipDefinition* relationship =
        owner->getDefinition()->findRelationshipByName(base::core::String(name));
    if (!relationship)
        throw std::logic_error(std::string("no relationship ") + name + " in " +
                               owner->getDefinition()->getName().toUtf8());
    if (relationship->getMemberKind() == olvest::core::MemberKind::oneToMany) {
        static_cast<olvest::core::OneToManyRelationshipDefinition*>(relationship)
            ->appendItem(owner, object.get());
        return object.get();
    }
    auto* one = static_cast<olvest::core::OneToOneRelationshipDefinition*>(relationship);
    if (one->isStrong())
        one->storeTarget(owner, object.get());
    else
        one->setTargetRaw(owner, object.get());
    return object.get();
}

// A port of class P.
template <class P> SmartPtr<Port> newPort(Builder& builder)
{
    return SmartPtr<Port>(builder.make<P>());
}

// The contents of the instrument that `DocumentSize::instrument` puts on the first track, as the
// application saves it: the notes proxy, the polyphonic note voices (8), each voice's key as a
// frequency into a sine oscillator, a 12 dB lowpass at 1000 Hz (Q 0.707), an AHDSR envelope
// (attack 2 ms, decay 50 ms to a sustain of 0.5, release 20 ms) multiplying the filtered sine, the
// voice combiner (release fade 20 ms) and the stereo output proxy. Every inport is connected.
SmartPtr<DeviceContents> buildInstrument(Builder& builder)
{
    namespace atoms = kvl::common_atoms;
    constexpr std::int32_t mono = 2, stereo = 3; // channel_count ordinals
    SmartPtr<DeviceContents> contents = builder.make<DeviceContents>();
    contents->applyPolyphony(8);

    std::vector<SmartPtr<Component>> children;
    std::vector<SmartPtr<ComponentEditorState>> states;
    const auto audio = [&](std::int32_t channels) {
        SmartPtr<AudioPort> port = builder.make<AudioPort>();
        port->applyChannelCount(&ChannelCount::values[channels]);
        return SmartPtr<Port>(port);
    };
    // Adds `component` with its ports; returns its index among the children.
    const auto add = [&](SmartPtr<Component> component, std::vector<SmartPtr<Port>> inputs,
                         std::vector<SmartPtr<Port>> outputs, bool polyphonic) {
        component->clearInPorts();
        component->clearOutPorts();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            component->insertInPort(inputs[i].get(), std::int32_t(i));
        for (std::size_t i = 0; i < outputs.size(); ++i)
            component->insertOutPort(outputs[i].get(), std::int32_t(i));
        SmartPtr<ComponentEditorState> state = builder.make<ComponentEditorState>();
        state->applyMonophonic(!polyphonic);
        children.push_back(component);
        states.push_back(state);
        return std::int32_t(children.size() - 1);
    };
    const auto constant = [&](double value) {
        SmartPtr<atoms::ConstantValueAtom> atom = builder.make<atoms::ConstantValueAtom>();
        atom->applyConstantValue(value);
        return add(atom, {}, {audio(mono)}, false);
    };
    const auto mono1 = [&] { return audio(mono); };

    SmartPtr<ProxyInPortComponent> notesIn = builder.make<ProxyInPortComponent>();
    notesIn->setPort(builder.make<NotePort>().get());
    const std::int32_t notes = add(notesIn, {}, {}, false);
    const std::int32_t voices = add(
        builder.make<atoms::PolyphonicNoteVoiceAtom>(),
        {newPort<NotePort>(builder), newPort<BooleanPort>(builder), newPort<BooleanPort>(builder), mono1(),
         newPort<BooleanPort>(builder)},
        {newPort<NoteTriggerPort>(builder), mono1(), mono1(), mono1(), mono1(), mono1(), mono1(), mono1()},
        true);
    const std::int32_t frequency = add(builder.make<atoms::KeyToFrequencyAtom>(), {mono1()}, {mono1()}, true);
    const std::int32_t sine = add(builder.make<atoms::SineOscillatorAtom>(), {mono1()}, {mono1()}, true);
    const std::int32_t zero = constant(0);
    const std::int32_t lowpass = add(builder.make<atoms::ConstantIntegerValueAtom>(), {},
                                     {newPort<IntegerPort>(builder)}, false); // 0: 12 dB lowpass
    const std::int32_t cutoff = constant(1000);
    const std::int32_t q = constant(0.707);
    SmartPtr<atoms::SvfFilterAtom> svf = builder.make<atoms::SvfFilterAtom>();
    svf->applyInternalOversampling(1);
    const std::int32_t filter = add(
        svf,
        {mono1(), newPort<IntegerPort>(builder), mono1(), mono1(), mono1(), newPort<BooleanPort>(builder)},
        {mono1()}, true);
    const std::int32_t attack = constant(0.002);
    const std::int32_t decay = constant(0.05);
    const std::int32_t sustain = constant(0.5);
    const std::int32_t release = constant(0.02);
    const std::int32_t envelope = add(builder.make<atoms::AhdsrAtom>(),
                                      {newPort<NoteTriggerPort>(builder), mono1(), mono1(), mono1(), mono1(),
                                       mono1(), mono1(), mono1(), mono1()},
                                      {mono1(), newPort<BooleanPort>(builder)}, true);
    const std::int32_t gain = add(builder.make<atoms::MultiplyAtom>(), {mono1(), mono1()}, {mono1()}, true);
    const std::int32_t combiner =
        add(builder.make<atoms::AudioVoiceCombinerAtom>(), {mono1(), newPort<BooleanPort>(builder), mono1()},
            {audio(stereo)}, true);
    SmartPtr<ProxyOutPortComponent> out = builder.make<ProxyOutPortComponent>();
    out->setPort(audio(stereo).get());
    const std::int32_t output = add(out, {}, {}, false);

    std::vector<std::int16_t> order;
    for (std::size_t i = 0; i < children.size(); ++i) {
        contents->insertChildComponent(children[i].get(), std::int32_t(i));
        contents->insertChildComponentEditorState(states[i].get(), std::int32_t(i));
        order.push_back(std::int16_t(i));
    }
    contents->insertProxyInPort(notesIn.get(), 0);
    contents->insertProxyOutPort(out.get(), 0);
    contents->applyChildComponentExecutionOrder(order);

    // Child `target`'s inport `inport` reads child `source`'s outport `outport`.
    const auto connect = [&](std::int32_t target, std::int32_t inport, std::int32_t source,
                             std::int32_t outport) {
        ComponentEditorState* state = states[std::size_t(target)].get();
        while (state->inportConnectionsCount() < inport) {
            SmartPtr<InportConnection> open = builder.make<InportConnection>();
            open->setSourceComponent(nullptr);
            state->insertInportConnection(open.get(), state->inportConnectionsCount());
        }
        SmartPtr<InportConnection> connection = builder.make<InportConnection>();
        connection->setSourceComponent(children[std::size_t(source)].get());
        connection->applyOutportIndex(outport);
        connection->applyHighQuality(false);
        state->insertInportConnection(connection.get(), inport);
    };
    connect(voices, 0, notes, 0);
    connect(frequency, 0, voices, 1);
    connect(sine, 0, frequency, 0);
    connect(filter, 0, sine, 0);
    connect(filter, 1, lowpass, 0);
    connect(filter, 2, cutoff, 0);
    connect(filter, 3, zero, 0);
    connect(filter, 4, q, 0);
    connect(envelope, 0, voices, 0);
    connect(envelope, 1, attack, 0);
    connect(envelope, 2, zero, 0);
    connect(envelope, 3, zero, 0);
    connect(envelope, 4, decay, 0);
    connect(envelope, 5, zero, 0);
    connect(envelope, 6, sustain, 0);
    connect(envelope, 7, release, 0);
    connect(envelope, 8, zero, 0);
    connect(gain, 0, filter, 0);
    connect(gain, 1, envelope, 0);
    connect(combiner, 0, gain, 0);
    connect(combiner, 1, envelope, 1);
    connect(combiner, 2, release, 0);
    connect(output, 0, combiner, 0);
    return contents;
}

// Puts the device at the end of the chain: its devices and those it plays.
void appendToChain(DeviceChain& chain, Device* device)
{
    chain.insertDevice(device, chain.devicesCount());
    chain.insertPlaybackDevice(device, chain.playbackDevicesCount());
}

// Puts an instrument device with the contents of buildInstrument at the end of the chain.
void addInstrument(Builder& builder, DeviceChain* chain, bool enabled)
{
    SmartPtr<NativeDevice> device = builder.make<NativeDevice>();
    device->applyDeviceType(&DeviceType::values[2]); // note_to_audio
    device->applyHasNoteInput(true);
    device->applyHasAudioOutput(true);
    device->applyEffectiveActive(true);
    if (DeviceEnabledValueAtom* atom = device->getEnabled())
        atom->applyValue(enabled);
    SmartPtr<DeviceContents> contents = buildInstrument(builder);
    setOwned(device.get(), "device_contents", contents.get());
    appendToChain(*chain, device.get());
    chain->applyPositionOfFirstInstrument(0);
}

// An audio effect device at the end of the chain, as a user inserts one: the stereo input proxy,
// `effect` reading it at inport 0 and at its further inports the constants `settings` (an integer
// where `integer` holds the inport), and the stereo output proxy reading the effect. A
// `sleepTimeout` (seconds; 0 keeps the contents' default) keeps an effect that sounds on after its
// input (a delay's echoes) awake through the silence in between.
void addEffect(Builder& builder, DeviceChain& chain, SmartPtr<Component> effect,
               const std::vector<double>& settings, std::int32_t integer = -1, double sleepTimeout = 0)
{
    namespace atoms = kvl::common_atoms;
    constexpr std::int32_t mono = 2, stereo = 3; // channel_count ordinals
    const auto audio = [&](std::int32_t channels) {
        SmartPtr<AudioPort> port = builder.make<AudioPort>();
        port->applyChannelCount(&ChannelCount::values[channels]);
        return SmartPtr<Port>(port);
    };
    SmartPtr<DeviceContents> contents = builder.make<DeviceContents>();
    if (sleepTimeout > 0)
        contents->applySleepLevelTimeout(sleepTimeout);
    // Children in execution order: the input, the settings, the effect, the output.
    std::vector<SmartPtr<Component>> children;
    SmartPtr<ProxyInPortComponent> in = builder.make<ProxyInPortComponent>();
    in->setPort(audio(stereo).get());
    children.push_back(in);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        const bool isInteger = std::int32_t(i) + 1 == integer;
        SmartPtr<Component> constant;
        if (isInteger) {
            SmartPtr<atoms::ConstantIntegerValueAtom> atom = builder.make<atoms::ConstantIntegerValueAtom>();
            constant = atom;
        } else {
            SmartPtr<atoms::ConstantValueAtom> atom = builder.make<atoms::ConstantValueAtom>();
            atom->applyConstantValue(settings[i]);
            constant = atom;
        }
        constant->clearOutPorts();
        constant->insertOutPort(isInteger ? newPort<IntegerPort>(builder).get() : audio(mono).get(), 0);
        children.push_back(constant);
    }
    effect->clearInPorts();
    effect->clearOutPorts();
    effect->insertInPort(audio(stereo).get(), 0);
    for (std::size_t i = 0; i < settings.size(); ++i)
        effect->insertInPort(std::int32_t(i) + 1 == integer ? newPort<IntegerPort>(builder).get()
                                                            : audio(mono).get(),
                             std::int32_t(i) + 1);
    effect->insertOutPort(audio(stereo).get(), 0);
    children.push_back(effect);
    SmartPtr<ProxyOutPortComponent> out = builder.make<ProxyOutPortComponent>();
    out->setPort(audio(stereo).get());
    children.push_back(out);

    std::vector<std::int16_t> order;
    std::vector<SmartPtr<ComponentEditorState>> states;
    for (std::size_t i = 0; i < children.size(); ++i) {
        states.push_back(builder.make<ComponentEditorState>());
        states.back()->applyMonophonic(true);
        contents->insertChildComponent(children[i].get(), std::int32_t(i));
        contents->insertChildComponentEditorState(states.back().get(), std::int32_t(i));
        order.push_back(std::int16_t(i));
    }
    contents->insertProxyInPort(in.get(), 0);
    contents->insertProxyOutPort(out.get(), 0);
    contents->applyChildComponentExecutionOrder(order);
    // The effect reads the input and each setting; the output reads the effect.
    const auto read = [&](std::size_t target, std::size_t source) {
        SmartPtr<InportConnection> connection = builder.make<InportConnection>();
        connection->setSourceComponent(children[source].get());
        connection->applyOutportIndex(0);
        connection->applyHighQuality(false);
        states[target]->insertInportConnection(connection.get(), states[target]->inportConnectionsCount());
    };
    const std::size_t effectIndex = children.size() - 2;
    for (std::size_t source = 0; source < effectIndex; ++source)
        read(effectIndex, source);
    read(children.size() - 1, effectIndex);

    SmartPtr<NativeDevice> device = builder.make<NativeDevice>();
    device->applyDeviceType(&DeviceType::values[0]); // audio_to_audio
    device->applyHasAudioInput(true);
    device->applyHasAudioOutput(true);
    device->applyEffectiveActive(true);
    if (DeviceEnabledValueAtom* atom = device->getEnabled())
        atom->applyValue(true);
    setOwned(device.get(), "device_contents", contents.get());
    appendToChain(chain, device.get());
}

// The filter and the delay device of `DocumentSize::twoEffects` at the end of the chain.
void addTwoEffects(Builder& builder, DeviceChain& chain)
{
    namespace atoms = kvl::common_atoms;
    SmartPtr<atoms::SvfFilterAtom> filter = builder.make<atoms::SvfFilterAtom>();
    filter->applyInternalOversampling(1);
    // Type (0: 12 dB lowpass), cutoff in Hz, modulation, Q.
    addEffect(builder, chain, filter, {0, 1000, 0, 0.707}, 1);
    // Delay time in seconds, mix, feedback; the atom holds at most 1 s, and the contents stay awake
    // as long between a note and its first echo.
    addEffect(builder, chain, builder.make<atoms::AudioDelayAtom>(), {0.25, 0.3, 0.4}, -1, 1.0);
}

// The track active, its mixer at unity gain.
void playAtUnity(Track& track)
{
    track.applyActive(true);
    track.applyIsArrangementActive(true);
    // The mixer at unity gain (a new volume atom holds 0).
    if (TrackMixerModule* mixer = track.getMixer(); mixer && mixer->getVolume())
        mixer->getVolume()->applyValue(1.0);
}

// The instrument in the track's device chain; the track active, its mixer at unity gain.
void addInstrument(Builder& builder, Track& track, bool enabled)
{
    addInstrument(builder, track.getDeviceChain(), enabled);
    playAtUnity(track);
}

// ---- the delay device after an instrument

// An audio effect at the end of the chain, as a user inserts a delay: the device's stereo input
// through a delay atom (0.375 s, feedback 0.35, 30 % wet) to its stereo output, the contents' sleep
// timeout longer than the delay.
void addDelayDevice(Builder& builder, DeviceChain& chain)
{
    // Delay time in seconds, mix, feedback.
    addEffect(builder, chain, builder.make<kvl::common_atoms::AudioDelayAtom>(), {0.375, 0.3, 0.35}, -1, 1.0);
}

// ---- the parts that give a document every engine class

// A native device at the end of the chain whose contents hold `components`, each with an editor
// state.
void addDeviceOf(Builder& builder, DeviceChain& chain, const std::vector<SmartPtr<ModelObject>>& components)
{
    SmartPtr<ModelObject> contents = builder.make("device_contents");
    for (const SmartPtr<ModelObject>& component : components) {
        put(contents.get(), "child_components", component);
        put(contents.get(), "child_component_editor_states", builder.make("component_editor_state"));
    }
    SmartPtr<ModelObject> device = builder.make("native_device", {{"device_contents", contents}});
    static_cast<NativeDevice*>(device.get())->applyEffectiveActive(true);
    appendToChain(chain, static_cast<Device*>(device.get()));
}

// The engine's own components that a device's contents hold beside the atoms of the common module:
// value and analysis atoms, lights, a modulation source, the routing components and the ports'
// proxies.
const char* const deviceComponents[] = {
    "indexed_value_atom",
    "integer_value_atom",
    "decimal_value_atom",
    "midi_passthrough_value_atom",
    "boolean_value_atom",
    "trigger_atom",
    "oscilloscope_atom",
    "vu_meter_atom",
    "note_observer_atom",
    "int_observer_atom",
    "value_led_atom",
    "trigger_led_atom",
    "note_led_atom",
    "gain_change_meter_atom",
    "modulation_source_atom",
    "audio_in_routing_component",
    "audio_sidechain_routing_component",
    "note_sidechain_routing_component",
    "proxy_in_port_component",
    "proxy_out_port_component",
};

// The ports of the common atoms whose processors need them, as the application gives each class:
// inputs and outputs, one letter a port: 'a' mono audio, 's' stereo audio, 'b' boolean, 'i'
// integer, 'd' decimal, 'q' biquad coefficients, 'n' notes, 't' note triggers, 'e' triggers (events
// of time only), 'p' a sound (pointer). The other classes' processors run without ports.
struct AtomPorts
{
    const char* className;
    const char* inputs;
    const char* outputs;
};
constexpr AtomPorts atomPorts[] = {
    // Envelopes: the gate, then attack, decay, sustain and release; the envelope and its activity.
    {"analog_adsr_atom", "baaaa", "ab"},
    // The gate, then attack time and shape, hold, decay time and shape, sustain, release time and shape.
    {"ahdsr_atom", "baaaaaaaa", "ab"},
    // Level events, decay and attack times.
    {"exponential_decay_atom", "daa", "a"},
    // Filter type, frequency, gain, Q.
    {"biquad_coefficient_atom", "iaaa", "q"},
    {"bool_and_atom", "bb", "b"},
    {"bool_or_atom", "bb", "b"},
    // Notes in; triggers, pitch, velocity, volume, pan, timbre and pressure out.
    {"monophonic_note_voice_atom", "n", "taaaaaa"},
    {"ranged_monophonic_voice_atom", "n", "taaaaaa"},
    // MIDI in (as a device's notes carry it); key, velocity and the gate out.
    {"monophonic_midi_voice_atom", "n", "aad"},
    // A voice's audio, its voice-on flag and its release time.
    {"audio_voice_combiner_atom", "aba", "a"},
    {"sample_reference_atom", "", "p"},
    // The resource, note triggers, pitch, start, loop start and loop length; audio and activity.
    {"sample_player_atom", "ptaaaa", "sb"},
    // Dynamics: a level in dB, the low threshold, slope and knee, the high ones; a linear gain.
    {"dynamics_gain_computer_atom", "aaaaaaa", "a"},
    {"gate_gain_computer_atom", "a", "a"},
    // A linear level, the ceiling and the release time; a linear gain.
    {"limiter_gain_computer_atom", "aaa", "a"},
    // Audio, attack and release times, the detection mode; the level in dB.
    {"gain_detector_atom", "aaai", "a"},
    // Audio, open and close thresholds, hold time; the gate.
    {"gate_detector_atom", "aaaa", "b"},
    // Audio and the attack and release times; the envelope.
    {"envelope_follower_atom", "aaa", "a"},
    // A signal and its setting (pan, rate of change, shift, rate, modulation); the result.
    {"pan_atom", "aa", "s"},
    {"slew_rate_atom", "aa", "a"},
    {"frequency_shifter_atom", "aa", "a"},
    {"sample_rate_reduction_atom", "aa", "a"},
    {"phasemod_oscillator_atom", "aa", "a"},
    {"lossy_integrator_atom", "a", "a"},
    {"multiply_add_atom", "aaa", "a"},
    // The signal and the trigger events that sample it.
    {"sample_and_hold_atom", "at", "a"},
    // Strikes, frequency and decay time.
    {"sine_resonator_atom", "taa", "a"},
    // The signal, its coefficients and the enable switch.
    {"biquad_filter_atom", "aqb", "a"},
    // Audio: the input, the delay time, mix and feedback; the signal and the bend amount; the
    // signal and the cutoff; the two inputs and the selector; the signal and the mute state.
    {"audio_delay_atom", "aaaa", "a"},
    {"bend_curve_atom", "aa", "a"},
    {"low_cut_atom", "aa", "a"},
    {"high_cut_atom", "aa", "a"},
    {"audio_switcher_atom", "aab", "a"},
    {"mute_atom", "ab", "a"},
    // A stereo signal, its volume and pan.
    {"amp_and_pan_atom", "saa", "s"},
    {"deinterleave_atom", "s", "aa"},
    // The selector and two signals.
    {"multiplexer_atom", "iaa", "a"},
    {"beattime_to_time_atom", "a", "a"},
    // Vibrato rate and depth; the delay-time offset.
    {"vibrato_delaytime_modulation_atom", "aa", "a"},
    // Oscillators: the bank's additional input and four operators' frequency and amplitude; the
    // classic one's pitch, shape, widths, sub mix, sync, detune, unison count and reset events.
    {"phasemod_oscillator_bank_atom", "aaaaaaaaa", "aaaa"},
    {"surge_classic_oscillator_atom", "aaaaaaait", "s"},
    // LFOs: rate, shape, retrigger events, sync, phase offset, free running; the multiphase one's
    // rate, shape and phase offset.
    {"lfo_atom", "aitbab", "a"},
    {"multiphase_lfo_atom", "aia", "aa"},
    // Events: a clock's rate and sync, a timer's pitch (ticks out); the step sequencer's rate, sync,
    // groove, step count and reset events.
    {"clock_atom", "ab", "e"},
    {"timer_atom", "a", "e"},
    {"step_sequencer_atom", "abbit", "i"},
    // Decimal events: filtered from note triggers, made from them (gains and triggers), clicked,
    // held, repeated (interval and duration), switched and rounded.
    {"decimal_event_filter_atom", "t", "d"},
    {"note_event_to_decimal_event_atom", "ta", "dd"},
    {"impulse_atom", "d", "a"},
    {"held_impulse_atom", "da", "a"},
    {"event_repeater_atom", "daa", "d"},
    {"event_switch_atom", "db", "d"},
    {"discrete_ceil_atom", "d", "i"},
    {"discrete_floor_atom", "d", "i"},
    {"discrete_round_atom", "d", "i"},
    // Integer events: counted (set and add), passed, to audio, to booleans, looked up.
    {"int_counter_atom", "ii", "i"},
    {"int_event_atom", "i", "i"},
    {"int_to_audio_atom", "i", "a"},
    {"int_to_bool_atom", "i", "b"},
    {"indexed_lookup_table_atom", "i", "a"},
    // Notes: generated (gate, key, velocity), triggers of, filtered by key and velocity, muted,
    // transposed (by pitch, diatonically: root, seven intervals, mode, steps; by pitch class: root,
    // mode, twelve targets), delayed, and read as MIDI.
    {"note_generator_atom", "bia", "n"},
    {"note_trigger_atom", "n", "e"},
    {"note_range_filter_atom", "niiii", "n"},
    {"note_mute_atom", "nb", "n"},
    {"note_pitch_atom", "na", "n"},
    {"diatonic_note_transpose_atom", "niaaaaaaaii", "n"},
    {"pitch_class_mapping_atom", "niiiiiiiiiiiiii", "n"},
    {"note_delay_compensation_atom", "n", "n"},
    {"midi_parameter_extract_atom", "n", "a"},
    {"pitch_bend_input_atom", "n", "a"},
    // Notes, rate, mode, octaves, groove, step count, 16 steps' velocity and gate, restart,
    // velocity scale and gate length; the notes and the step played.
    {"arpeggiator_atom", "naiibiaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaabaa", "ni"},
    {"sample_data_atom", "", "p"},
    // The delay in seconds at which it reads its writer's buffer.
    {"buffer_reader_atom", "a", "a"},
};

// The entry of atomPorts for `component`'s class; none without one.
const AtomPorts* atomPortsOf(const Component& component)
{
    const std::string name = component.getDefinition()->getName().toUtf8();
    for (const AtomPorts& ports : atomPorts)
        if (name == ports.className)
            return &ports;
    return nullptr;
}

// A port of the kind its atomPorts letter names.
SmartPtr<Port> portOf(Builder& builder, char kind)
{
    switch (kind) {
    case 'a':
    case 's': {
        SmartPtr<AudioPort> audio = builder.make<AudioPort>();
        audio->applyChannelCount(&ChannelCount::values[kind == 'a' ? 2 : 3]);
        return SmartPtr<Port>(audio);
    }
    case 'b':
        return newPort<BooleanPort>(builder);
    case 'i':
        return newPort<IntegerPort>(builder);
    case 'd':
        return newPort<DecimalPort>(builder);
    case 'q':
        return newPort<BiquadPort>(builder);
    case 'n':
        return newPort<NotePort>(builder);
    case 't':
        return newPort<NoteTriggerPort>(builder);
    case 'e':
        return newPort<TriggerPort>(builder);
    default:
        return newPort<SoundPort>(builder);
    }
}

// Gives `component` the ports their letters name.
void setPorts(Builder& builder, Component& component, const std::string& inputs, const std::string& outputs)
{
    component.clearInPorts();
    component.clearOutPorts();
    for (std::size_t i = 0; i < inputs.size(); ++i)
        component.insertInPort(portOf(builder, inputs[i]).get(), std::int32_t(i));
    for (std::size_t i = 0; i < outputs.size(); ++i)
        component.insertOutPort(portOf(builder, outputs[i]).get(), std::int32_t(i));
}

// The atom's processor made for the ports the atom has, with what it shows of them: whether it has
// a routine to run, its inport count and whether every inport is an audio one. None where it
// refuses the ports.
struct Probe
{
    bool runs = false;
    std::int32_t inports = 0;
    bool audioInports = true;
};
std::optional<Probe> probe(kvl::core::Atom& atom)
{
    const std::unique_ptr<engine::ProcessorCreationRecord> record = atom.makeCreationRecord();
    std::unique_ptr<engine::Processable> made;
    try {
        made.reset(atom.getProcessorCreator()->create(*record, {1, 0}));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto* processor = dynamic_cast<engine::Processor*>(made.get());
    if (!processor)
        return std::nullopt;
    Probe result{!processor->getProcessFunction().isNone(), processor->inportCount(), true};
    for (std::int32_t i = 0; i < result.inports; ++i)
        result.audioInports =
            result.audioInports && dynamic_cast<engine::AudioInport*>(processor->getInport(i));
    return result;
}

// `component`'s ports: by its class's entry of atomPorts; else, for an atom of the common module,
// mono audio outports (1, 2 or none) and, where its processor has inports of its own whatever the
// record (all of them audio ones), as many mono audio inports: the first that its processor runs
// on. A processor whose inports follow the record is left without inports (their kinds are not
// known here), and an atom that runs on none of these without ports. Answers the letters of its
// inports and outports.
std::pair<std::string, std::string> giveAtomPorts(Builder& builder, Component& component)
{
    if (const AtomPorts* entry = atomPortsOf(component)) {
        setPorts(builder, component, entry->inputs, entry->outputs);
        return {entry->inputs, entry->outputs};
    }
    auto* atom = dynamic_cast<kvl::core::Atom*>(&component);
    if (!atom || !atom->getProcessorCreator())
        return {};
    for (const char* outputs : {"a", "aa", ""}) {
        setPorts(builder, component, "", outputs);
        const std::optional<Probe> bare = probe(*atom);
        if (!bare || !bare->audioInports)
            continue;
        const std::string inputs(std::size_t(bare->inports), 'a');
        setPorts(builder, component, inputs, outputs);
        const std::optional<Probe> ported = probe(*atom);
        if (ported && ported->runs && ported->inports == bare->inports && ported->audioInports)
            return {inputs, outputs};
    }
    component.clearInPorts();
    component.clearOutPorts();
    return {};
}

// A device whose contents hold one component of every concrete class of the common atoms' module
// (its sampler resource a multisample of one zone over every key and velocity) and of deviceComponents,
// every one in the contents' execution order, as an audio effect a user inserts: enabled, never
// asleep, its stereo input and its notes read through proxies, its input its output. Every inport of the
// atoms that atomPorts gives ports reads an outport of its kind: the input proxies' (stereo audio, notes),
// constants' (mono audio, integers, booleans) or the first other atom's that has one (a kind nothing gives
// would stay open). The atoms run after what they read where the readings allow. The first macro's source
// maps onto its modulation source.
void addEveryAtomDevice(Builder& builder, DeviceChain& chain)
{
    namespace atoms = kvl::common_atoms;
    SmartPtr<DeviceContents> contents = builder.make<DeviceContents>();
    // Awake whatever its input: a sleep threshold of -200 dB turns sleep off.
    contents->applySleepLevelThreshold(-200.0);
    // Each component with the letters of its inports and outports (none for a component without
    // ports of atomPorts' kinds).
    struct Part
    {
        SmartPtr<Component> component;
        std::string inputs;
        std::string outputs;
    };
    std::vector<Part> parts;
    const auto add = [&](SmartPtr<ModelObject> object, std::string inputs = {}, std::string outputs = {}) {
        parts.push_back({SmartPtr<Component>(static_cast<Component*>(object.get())), inputs, outputs});
    };

    // The sources of the kinds that no atom of the device gives as well: the device's input.
    SmartPtr<ProxyInPortComponent> audioIn = builder.make<ProxyInPortComponent>();
    audioIn->setPort(portOf(builder, 's').get());
    add(audioIn, "", "s");
    SmartPtr<ProxyInPortComponent> notesIn = builder.make<ProxyInPortComponent>();
    notesIn->setPort(portOf(builder, 'n').get());
    add(notesIn, "", "n");
    SmartPtr<atoms::ConstantValueAtom> constant = builder.make<atoms::ConstantValueAtom>();
    constant->applyConstantValue(0.5);
    SmartPtr<atoms::ConstantIntegerValueAtom> integer = builder.make<atoms::ConstantIntegerValueAtom>();
    SmartPtr<ModelObject> boolean = builder.make("constant_boolean_value_atom");
    for (const auto& [source, kind] :
         {std::pair<ModelObject*, char>{constant.get(), 'a'}, {integer.get(), 'i'}, {boolean.get(), 'b'}}) {
        auto& component = static_cast<Component&>(*source);
        component.clearOutPorts();
        component.insertOutPort(portOf(builder, kind).get(), 0);
        add(SmartPtr<ModelObject>(source), "", std::string(1, kind));
    }
    const std::size_t sources = parts.size();
    // The device's output: its input, unchanged.
    SmartPtr<ProxyOutPortComponent> audioOut = builder.make<ProxyOutPortComponent>();
    audioOut->setPort(portOf(builder, 's').get());
    add(audioOut, "s", "");

    for (const ClassDefinition* clazz : engineModel().getClasses())
        if (!clazz->isAbstract() && clazz->getModule()->getName().toUtf8() == "kavel_common_atoms" &&
            clazz->isSubclassOf(&engineClass("component")) &&
            clazz != &engineClass("sampler_resource_component")) {
            SmartPtr<ModelObject> object = builder.make(*clazz);
            // A note delay of 64 frames, which it runs to keep (at 0 it passes its input on).
            if (auto* delay = dynamic_cast<atoms::NoteDelayCompensationAtom*>(object.get()))
                delay->applyCompensationDelay(64);
            const auto [inputs, outputs] = giveAtomPorts(builder, static_cast<Component&>(*object));
            add(object, inputs, outputs);
        }
    // The buffer reader reads the writer's buffer.
    atoms::BufferReaderAtom* reader = nullptr;
    atoms::BufferWriterAtom* writer = nullptr;
    for (const Part& part : parts) {
        reader = reader ? reader : dynamic_cast<atoms::BufferReaderAtom*>(part.component.get());
        writer = writer ? writer : dynamic_cast<atoms::BufferWriterAtom*>(part.component.get());
    }
    if (reader && writer)
        reader->setBuffer(writer);
    SmartPtr<ModelObject> zone =
        builder.make("multisample_zone", {{"resource", builder.make("single_sample_resource")}});
    auto* keysAndVelocities = static_cast<MultisampleZone*>(zone.get()); // all of them
    keysAndVelocities->applyHighKey(127);
    keysAndVelocities->applyLowVelocity(1);
    keysAndVelocities->applyHighVelocity(127);
    SmartPtr<ModelObject> multisample = builder.make("multisample_resource");
    put(multisample.get(), "zones", zone);
    add(builder.make("sampler_resource_component", {{"resource", multisample}}));
    for (const char* name : deviceComponents)
        add(builder.make(name));
    // The routing components that send out pull from selectable sources.
    add(builder.make("audio_out_routing_component",
                     {{"source_to_pull", builder.make("selectable_audio_source")}}));
    add(builder.make("midi_out_routing_component",
                     {{"source_to_pull", builder.make("selectable_note_source")}}));

    // What each inport reads: {part, outport}, or {-1, 0} for none.
    std::vector<std::vector<std::pair<std::int32_t, std::int32_t>>> reads(parts.size());
    for (std::size_t p = 0; p < parts.size(); ++p)
        for (const char kind : parts[p].inputs) {
            std::pair<std::int32_t, std::int32_t> source{-1, 0};
            for (std::size_t q = 0; q < parts.size() && source.first < 0; ++q) {
                const std::size_t outport = parts[q].outputs.find(kind);
                if (q != p && outport != std::string::npos)
                    source = {std::int32_t(q), std::int32_t(outport)};
            }
            reads[p].push_back(source);
        }
    // The execution order: the sources, then every part once all it reads from runs before it (in
    // rounds; what is left, reading in a cycle, last).
    std::vector<std::int16_t> order;
    std::vector<bool> placed(parts.size(), false);
    for (std::size_t p = 0; p < sources; ++p) {
        order.push_back(std::int16_t(p));
        placed[p] = true;
    }
    for (bool progress = true; progress;) {
        progress = false;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            const bool ready = std::all_of(reads[p].begin(), reads[p].end(), [&](const auto& read) {
                return read.first < 0 || placed[std::size_t(read.first)];
            });
            if (!placed[p] && ready) {
                order.push_back(std::int16_t(p));
                placed[p] = progress = true;
            }
        }
    }
    for (std::size_t p = 0; p < parts.size(); ++p)
        if (!placed[p])
            order.push_back(std::int16_t(p));

    for (std::size_t p = 0; p < parts.size(); ++p) {
        SmartPtr<ComponentEditorState> state = builder.make<ComponentEditorState>();
        state->applyMonophonic(true);
        for (const auto& [source, outport] : reads[p]) {
            SmartPtr<InportConnection> connection = builder.make<InportConnection>();
            connection->setSourceComponent(source < 0 ? nullptr : parts[std::size_t(source)].component.get());
            connection->applyOutportIndex(outport);
            connection->applyHighQuality(false);
            state->insertInportConnection(connection.get(), state->inportConnectionsCount());
        }
        contents->insertChildComponent(parts[p].component.get(), std::int32_t(p));
        contents->insertChildComponentEditorState(state.get(), std::int32_t(p));
    }
    contents->insertProxyInPort(audioIn.get(), 0);
    contents->insertProxyInPort(notesIn.get(), 1);
    contents->insertProxyOutPort(audioOut.get(), 0);
    contents->applyChildComponentExecutionOrder(order);

    SmartPtr<NativeDevice> device = builder.make<NativeDevice>();
    device->applyDeviceType(&DeviceType::values[0]); // audio_to_audio
    device->applyHasAudioInput(true);
    device->applyHasNoteInput(true);
    device->applyHasAudioOutput(true);
    device->applyEffectiveActive(true);
    if (DeviceEnabledValueAtom* atom = device->getEnabled())
        atom->applyValue(true);
    setOwned(device.get(), "device_contents", contents.get());
    appendToChain(chain, device.get());

    SmartPtr<ModelObject> mapping = builder.make("device_modulation_mapping");
    put(device->macroAt(0)->getSource(), "mappings", mapping);
}

// A nested chain of class `className` with its mixer.
SmartPtr<ModelObject> nestedChain(Builder& builder, const char* className)
{
    return builder.make(className, {{"mixer", builder.make("device_chain_mixer_module")}});
}

// A device of nested chains: drum pads (two pads' chains, closed hat 42 choking open hat 46), a
// parallel container of one chain and a slot holding one.
void addNestedChainsDevice(Builder& builder, DeviceChain& chain)
{
    SmartPtr<ModelObject> pads = builder.make("drum_pads");
    for (const std::int32_t key : {42, 46}) {
        SmartPtr<NestedDeviceChain> nested(
            static_cast<NestedDeviceChain*>(nestedChain(builder, "nested_device_chain").get()));
        nested->applyIsForDrums(true);
        nested->applyPlayNote(key);
        put(pads.get(), "nested_device_chains", nested);
        put(pads.get(), "drum_pads", builder.make("drum_pad", {{"drum_device_chain", nested}}));
    }
    SmartPtr<DrumChoke> choke = builder.make<DrumChoke>();
    choke->applySrcKey(42);
    choke->applyDstKey(46);
    put(pads.get(), "chokes", choke);
    SmartPtr<ModelObject> parallel = builder.make("parallel_nested_device_chain_container");
    put(parallel.get(), "nested_device_chains", nestedChain(builder, "nested_device_chain"));
    SmartPtr<ModelObject> slot = builder.make(
        "nested_device_chain_slot", {{"nested_device_chain", nestedChain(builder, "nested_device_chain")}});
    addDeviceOf(builder, chain, {pads, parallel, slot});
}

// A plug-in device whose plug-in no host runs (its state "plugin_missing"): one parameter, its
// output effects in a slot's plug-in output chain, its note destination for the engine.
void addPluginDevice(Builder& builder, DeviceChain& chain)
{
    SmartPtr<ModelObject> outputEffects =
        builder.make("nested_device_chain_slot",
                     {{"nested_device_chain", nestedChain(builder, "plugin_output_nested_device_chain")}});
    SmartPtr<ModelObject> contents =
        builder.make("plugin_device_contents",
                     {{"output_fx_chain", outputEffects},
                      {"midi_note_destination", builder.make("engine_device_midi_note_destination")}});
    put(contents.get(), "parameters", builder.make("plugin_device_parameter_atom"));
    SmartPtr<ModelObject> device = builder.make("plugin_device", {{"device_contents", contents}});
    appendToChain(chain, static_cast<Device*>(device.get()));
}

// Gives the event the value of the `i`th point of an automation curve of its kind.
void setPointValue(ModelObject* event, std::int32_t i)
{
    if (auto* decimal = dynamic_cast<DecimalValueEvent*>(event))
        decimal->applyValue(i % 2 ? 0.25 : 0.75);
    else if (auto* boolean = dynamic_cast<BoolValueEvent*>(event))
        boolean->applyValue(i % 2 != 0);
    else if (auto* integer = dynamic_cast<IntegerValueEvent*>(event))
        integer->applyValue(i);
    else if (auto* indexed = dynamic_cast<IndexedValueEvent*>(event))
        indexed->applyValue(i % 3);
}

// An automation timeline of class `timelineClass` whose event timeline of class `eventsClass`
// holds `points` events of class `pointClass`, a beat apart.
SmartPtr<ModelObject> automationTimeline(Builder& builder, const char* timelineClass, const char* eventsClass,
                                         const char* pointClass, std::int32_t points)
{
    SmartPtr<ModelObject> events = builder.make(eventsClass);
    for (std::int32_t i = 0; i < points; ++i) {
        SmartPtr<ModelObject> point = builder.make(pointClass);
        static_cast<TemporalEvent*>(point.get())->applyTime(i);
        setPointValue(point.get(), i);
        put(events.get(), "events", point);
    }
    return builder.make(timelineClass, {{"automation_event_timeline", events}});
}

// The kinds of automation: the class of its event timeline and of its points.
struct AutomationKind
{
    const char* events;
    const char* point;
};
constexpr AutomationKind automationKinds[] = {
    {"float_automation_event_timeline", "decimal_value_event"},
    {"bool_automation_event_timeline", "bool_value_event"},
    {"integer_automation_event_timeline", "integer_value_event"},
    {"enum_automation_event_timeline", "indexed_value_event"},
};

// An automation lane on the track for each of `kinds`, each with its arrangement automation of 8
// points; the first automates the track's volume.
void addAutomationLanes(Builder& builder, Track& track, std::int32_t kinds)
{
    for (std::int32_t k = 0; k < std::min(kinds, std::int32_t(std::size(automationKinds))); ++k) {
        const AutomationKind& kind = automationKinds[k];
        SmartPtr<ModelObject> timeline =
            automationTimeline(builder, "arrangement_automation_timeline", kind.events, kind.point, 8);
        put(track.getTimeline(), "automation_timelines", timeline);
        SmartPtr<ModelObject> lane = builder.make("permanent_automation_lane");
        put(lane.get(), "arrangement_track_automation_timeline", timeline);
        if (k == 0)
            setWeak(lane.get(), "value_atom", track.getMixer()->getVolume());
        put(&track, "automation_lanes", lane);
    }
}

// The clip automation of the `c`th clip: absolute, additive or multiplicative in turn, 4 points.
void addClipAutomation(Builder& builder, ModelObject* content, std::int32_t c)
{
    static constexpr const char* kinds[][2] = {
        {"absolute_automation_timelines", "absolute_clip_automation_timeline"},
        {"additive_automation_timelines", "additive_clip_automation_timeline"},
        {"multiplicative_automation_timelines", "multiplicative_clip_automation_timeline"},
    };
    const auto* kind = kinds[c % 3];
    put(content, kind[0],
        automationTimeline(builder, kind[1], "float_automation_event_timeline", "decimal_value_event", 4));
}

// A note's expression: each note has one of the five kinds in turn, one point.
void addNoteExpression(Builder& builder, InstrumentNoteEvent& note, std::int32_t n)
{
    struct Kind
    {
        olvest::core::OneToOneRelationshipDefinition* relationship;
        const ClassDefinition* timeline;
    };
    static const std::vector<Kind> kinds = [] {
        std::vector<Kind> all;
        const ClassDefinition& content = engineClass("instrument_note_content_timeline");
        for (const char* name : {"transpose", "volume", "pan", "timbre", "pressure"}) {
            const std::string stem = name;
            all.push_back(
                {static_cast<olvest::core::OneToOneRelationshipDefinition*>(content.findRelationshipByName(
                     base::core::String::fromUtf8((stem + "_expression_timeline").c_str()))),
                 &engineClass((stem + "_note_expression_timeline").c_str())});
        }
        return all;
    }();
    const Kind& kind = kinds[static_cast<std::size_t>(n) % kinds.size()];
    SmartPtr<ModelObject> timeline = builder.make(*kind.timeline);
    SmartPtr<DecimalValueEvent> point = builder.make<DecimalValueEvent>();
    point->applyTime(0);
    point->applyValue(0.125 * (n % 8));
    put(timeline.get(), "events", point);
    kind.relationship->storeTarget(note.getContentTimeline(), timeline.get());
}

// An audio clip at `beat` whose note plays a file over 4 beats, two warp points, an onset.
SmartPtr<AudioNoteClipEvent> audioClip(Builder& builder, double beat)
{
    SmartPtr<AudioNoteClipEvent> clip = builder.make<AudioNoteClipEvent>();
    clip->applyTime(beat);
    clip->applyDuration(4);
    clip->applyName(base::core::String("Audio"));
    SmartPtr<AudioNoteEvent> note = builder.make<AudioNoteEvent>();
    note->applyDuration(4);
    note->applyLocalPlaybackPath(base::core::String("loop.wav"));
    note->applySampleStartTime(0);
    note->applySampleStopTime(2);
    auto* content = static_cast<AudioNoteContentTimeline*>(note->getContentTimeline());
    for (const double warpBeat : {0.0, 4.0}) {
        SmartPtr<WarpEvent> warp = builder.make<WarpEvent>();
        warp->applyTime(warpBeat);
        warp->applySampleTime(warpBeat / 2);
        put(content->getWarpEventTimeline(), "events", warp);
    }
    SmartPtr<ModelObject> onsets = builder.make("onset_event_timeline");
    put(onsets.get(), "events", builder.make("onset_event"));
    put(content->getOnsetEventTimelineReference(), "timeline", onsets);
    auto* clipContent = static_cast<AudioNoteClipContentTimeline*>(clip->getContentTimeline());
    put(clipContent->getNoteTimeline(), "events", note);
    put(clipContent->getCueMarkerTimeline(), "events", builder.make("titled_cue_marker"));
    return clip;
}

// The launcher's slots of the track: one with an instrument clip, one with an audio clip.
void addLauncherSlots(Builder& builder, Track& track)
{
    for (SmartPtr<ModelObject> clip : {SmartPtr<ModelObject>(builder.make<InstrumentNoteClipEvent>()),
                                       SmartPtr<ModelObject>(audioClip(builder, 0))}) {
        SmartPtr<ModelObject> slot = builder.make("matrix_slot");
        put(slot.get(), "clip", clip);
        put(track.getMatrixSlots(), "slots", slot);
    }
}

// The document's lists of the engine's sources, destinations, name providers and renders, a prime
// location of its media manager, and two titled cue markers in the main arrangement.
void addDocumentParts(Builder& builder, KavelDocument& document)
{
    static constexpr const char* lists[][2] = {
        {"engine_hardware_audio_sources", "engine_hardware_audio_source"},
        {"engine_hardware_audio_destinations", "engine_hardware_audio_destination"},
        {"engine_hardware_note_destinations", "engine_hardware_note_destination"},
        {"control_script_note_sources", "control_script_note_source"},
        {"recorded_file_name_providers", "engine_recorded_file_name_provider"},
        {"queued_rendering_tasks", "rendering_task"},
    };
    for (const auto& [list, clazz] : lists)
        put(&document, list, builder.make(clazz));
    put(document.getMediaManager(), "prime_locations", builder.make("sample_reference_prime_location"));
    CueMarkerTimeline* markers = document.getTrackGroup()->getMasterArrangement()->getCueMarkerTimeline();
    for (const double beat : {0.0, 16.0}) {
        SmartPtr<ModelObject> marker = builder.make("titled_cue_marker");
        static_cast<TemporalEvent*>(marker.get())->applyTime(beat);
        put(markers, "events", marker);
    }
}

base::core::String label(const char* prefix, std::int32_t number)
{
    return base::core::String::fromUtf8((prefix + std::to_string(number)).c_str());
}

} // namespace

SmartPtr<ModelObject> Builder::make(const char* className, const Parts& parts)
{
    SmartPtr<ModelObject> object = engineClass(className).createInstance();
    object->bindRelationships();
    for (const auto& [relationship, part] : parts)
        put(object.get(), relationship, part);
    prepare(object.get(), 0);
    return object;
}

namespace {

SmartPtr<KavelDocument> buildDocument(Builder& builder, const DocumentSize& size);

} // namespace

namespace {

// New objects carry no defaults: the document's transport plays at the application's usual 120 bpm.
void playAtUsualTempo(KavelDocument& document)
{
    if (Transport* transport = document.getTransport(); transport && transport->getTempo())
        transport->getTempo()->applyValue(120);
}

} // namespace

SmartPtr<KavelDocument> syntheticDocument(const DocumentSize& size)
{
    engineModel();
    Builder builder;
    SmartPtr<KavelDocument> document = buildDocument(builder, size);
    builder.link();
    playAtUsualTempo(*document);
    return document;
}

namespace {

const char* const instrumentScript = R"(
import sys
import numpy as np
rows = np.loadtxt(sys.argv[1])
rate, notes, x = rows[0], int(rows[1]), rows[2:]
per_beat = rate * 60 / 120
failed = []
def start(n):
    return int(round(0.25 * n * per_beat))
for n in range(3):
    # A note starts where the signal first rises well above what the last note left.
    before = np.max(np.abs(x[max(start(n) - int(0.004 * rate), 0):max(start(n) - 48, 0)]), initial=0)
    threshold = max(1e-4, 4 * before)
    above = np.nonzero(np.abs(x[start(n) - 48 if n else 0:start(n) + 2048]) > threshold)[0]
    onset = (start(n) - 48 if n else 0) + above[0] if len(above) else -1
    if abs(onset - start(n)) > rate / 1000:
        failed.append('note %d starts at %d, not %d' % (n, onset, start(n)))
for n in range(4):
    w = x[start(n) + int(0.02 * rate):start(n) + int(0.06 * rate)]
    up = np.nonzero((w[:-1] <= 0) & (w[1:] > 0))[0]
    crossings = up + w[up] / (w[up] - w[up + 1])
    if len(crossings) < 2:
        failed.append('note %d: no period' % n); continue
    f = rate / np.mean(np.diff(crossings))
    expected = 440 * 2 ** ((36 + n - 69) / 12)
    if abs(f / expected - 1) > 0.01:
        failed.append('note %d at %.2f Hz, not %.2f' % (n, f, expected))
    if not 0.05 < np.max(np.abs(w)) <= 1:
        failed.append('note %d peaks at %g' % (n, np.max(np.abs(w))))
last = (notes - 1) % 4
end = start(notes - 1) + int((0.125 + 0.0625 * last) * per_beat) + int(0.05 * rate)
if end < len(x) and np.max(np.abs(x[end:])) > 1e-4:
    failed.append('sound after the last release: %g' % np.max(np.abs(x[end:])))
if failed:
    print('\n'.join(failed)); sys.exit(1)
)";

} // namespace

bool checkInstrumentRender(const std::vector<float>& left, double rate, std::int32_t notes,
                           std::string& output)
{
    std::ostringstream rows;
    rows.precision(9);
    rows << rate << '\n' << notes << '\n';
    for (const float sample : left)
        rows << sample << '\n';
    return engine::testsupport::runPythonCheck(instrumentScript, rows.str(), output);
}

SmartPtr<KavelDocument> renderDocument(const DocumentSize& size, const std::vector<RenderTaskSpec>& tasks)
{
    engineModel();
    Builder builder;
    SmartPtr<KavelDocument> document = buildDocument(builder, size);
    for (const RenderTaskSpec& spec : tasks) {
        SmartPtr<RenderingTask> task = builder.make<RenderingTask>();
        task->applyStartBeatTime(spec.startBeat);
        task->applyEndBeatTime(spec.endBeat);
        task->applyBitDepth(&SampleBitDepth::values[spec.bitDepth]);
        task->applyDither(spec.dither);
        task->getEngineSharedMemoryHelper()->applyOffsetIntoSharedMemory(spec.cellOffset);
        for (std::size_t i = 0; i < spec.subTasks.size(); ++i) {
            const RenderSubTaskSpec& subSpec = spec.subTasks[i];
            SmartPtr<AudioRenderingSubTask> sub = builder.make<AudioRenderingSubTask>();
            sub->applyOutputFile(base::core::String::fromUtf8(subSpec.outputFile.c_str()));
            sub->applyOutputLatency(subSpec.outputLatency);
            auto* firstTrack = document->getTrackGroup()->ownedMainTracksCount() > 0
                                   ? document->getTrackGroup()->ownedMainTrackAt(0)
                                   : nullptr;
            setWeak(sub.get(), "source_object",
                    subSpec.fromFirstTrack && firstTrack ? static_cast<ModelObject*>(firstTrack)
                    : subSpec.fromPreviewDestination
                        ? static_cast<ModelObject*>(document->getPreviewAudioDestination())
                        : static_cast<ModelObject*>(document.get()));
            task->insertSubTask(sub.get(), static_cast<std::int32_t>(i));
        }
        document->insertQueuedRenderingTask(task.get(), document->queuedRenderingTasksCount());
    }
    builder.link();
    playAtUsualTempo(*document);
    numberObjects(document.get());
    return document;
}

std::vector<ModelObject*> graphObjects(ModelObject* root)
{
    std::vector<ModelObject*> objects;
    std::unordered_set<ModelObject*> met;
    std::vector<ModelObject*> trees{root};
    for (std::size_t t = 0; t < trees.size(); ++t) {
        std::vector<ModelObject*> pending{trees[t]};
        while (!pending.empty()) {
            ModelObject* object = pending.back();
            pending.pop_back();
            if (!met.insert(object).second)
                continue;
            objects.push_back(object);
            std::vector<ModelObject*> children;
            object->getChildren(children);
            pending.insert(pending.end(), children.rbegin(), children.rend());
            for (const auto& member : object->getDefinition()->getMembers()) {
                const olvest::core::MemberKind kind = member->getMemberKind();
                if (kind != olvest::core::MemberKind::oneToOne && kind != olvest::core::MemberKind::oneToMany)
                    continue;
                auto* relationship = static_cast<olvest::core::RelationshipDefinition*>(member.get());
                for (std::int32_t i = 0; relationship->isShared() && i < relationship->getCount(object); ++i)
                    if (ModelObject* target = relationship->getItem(object, i))
                        trees.push_back(target);
            }
        }
    }
    return objects;
}

void numberObjects(ModelObject* root)
{
    std::int32_t next = 1;
    for (ModelObject* object : graphObjects(root))
        object->setObjectId(next++);
}

ObjectMaker::ObjectMaker() : builder_(std::make_unique<Builder>())
{
    engineModel();
}

ObjectMaker::~ObjectMaker() = default;

void ObjectMaker::prepare(ModelObject* object)
{
    builder_->prepareObject(object);
}

void ObjectMaker::link()
{
    builder_->link();
}

void setOwnedTarget(ModelObject* owner, const char* relationship, ModelObject* target)
{
    setOwned(owner, relationship, target);
}

void setWeakTarget(ModelObject* owner, const char* relationship, ModelObject* target)
{
    setWeak(owner, relationship, target);
}

namespace {

// The master's input takes the main tracks' and the return tracks' outputs; `sender` (none: the
// first main track) sends to every return track. As the application does, each track that hears
// others lists them as its prerequisite tracks: a return its sender, the master every track it sums.
// Returns the sends.
// A post-fader send of `sender`'s mixer to the return track.
SendModule* addSend(Builder& builder, Track& sender, Track& ret)
{
    SmartPtr<SendModule> send = builder.make<SendModule>();
    setWeak(send.get(), "return_track_summation_point", ret.getInputSummationPoint());
    setWeak(send.get(), "channel_to_send_to", &ret);
    ret.getInputSummationPoint()->insertSource(send->getSendOutput(),
                                               ret.getInputSummationPoint()->sourcesCount());
    sender.getMixer()->insertSend(send.get(), sender.getMixer()->sendsCount());
    ret.insertPrerequisiteTrack(&sender, ret.prerequisiteTracksCount());
    return send.get();
}

std::vector<SendModule*> routeToMaster(Builder& builder, TrackGroup& group, Track* sender = nullptr)
{
    Track* master = group.getMasterTrack();
    TrackAudioDestination* input = master ? master->getInputSummationPoint() : nullptr;
    if (!input)
        throw std::logic_error("the main group has no master with an input");
    std::vector<Track*> feeding;
    for (std::int32_t t = 0; t < group.ownedMainTracksCount(); ++t)
        if (auto* track = dynamic_cast<Track*>(group.ownedMainTrackAt(t)))
            feeding.push_back(track);
    Track* first = sender ? sender : feeding.empty() ? nullptr : feeding.front();
    std::vector<SendModule*> sends;
    for (std::int32_t r = 0; r < group.ownedEffectTracksCount(); ++r) {
        Track* ret = group.ownedEffectTrackAt(r);
        feeding.push_back(ret);
        if (!first)
            continue;
        sends.push_back(addSend(builder, *first, *ret));
    }
    for (Track* track : feeding) {
        input->insertSource(track->getPostFaderSourceWithDelay(), input->sourcesCount());
        master->insertPrerequisiteTrack(track, master->prerequisiteTracksCount());
    }
    // Every input summation point the song uses sums in stereo (a new one is mono).
    feeding.push_back(master);
    for (Track* track : feeding)
        track->getInputSummationPoint()->applyAudioBusType(&AudioBusType::values[1]);
    return sends;
}

// The sizes that give every engine class when `everyClass` asks for it: at least a track, the three
// kinds of clip automation, the five kinds of note expression, a user with a player, a return track
// (its mixer without a crossfader), the routing and the instrument.
DocumentSize everyClassSize(DocumentSize size)
{
    if (!size.everyClass)
        return size;
    size.tracks = std::max(size.tracks, 1);
    size.clips = std::max(size.clips, 3);
    size.notes = std::max(size.notes, 5);
    size.users = std::max(size.users, 1);
    size.playersPerUser = std::max(size.playersPerUser, 1);
    size.returnTracks = std::max(size.returnTracks, 1);
    size.routed = true;
    size.instrument = true;
    return size;
}

SmartPtr<KavelDocument> buildDocument(Builder& builder, const DocumentSize& wanted)
{
    const DocumentSize size = everyClassSize(wanted);
    SmartPtr<KavelDocument> document = builder.make<KavelDocument>();
    // The builder filled the required track group (with its master track): the tracks go there.
    TrackGroup* group = document->getTrackGroup();

    std::vector<TrackGroup*> nested;
    for (std::int32_t g = 0; g < size.groups; ++g) {
        TrackGroup* parent = nested.empty() ? group : nested.back();
        SmartPtr<TrackGroup> inner = builder.make<TrackGroup>();
        parent->insertOwnedMainTrack(inner.get(), parent->ownedMainTracksCount());
        nested.push_back(inner.get());
    }

    std::vector<NoteClipEventTimeline*> clipTimelines;
    std::vector<Track*> tracks;
    Track* firstTrack = nullptr;
    for (std::int32_t t = 0; t < size.tracks; ++t) {
        SmartPtr<Track> track = builder.make<Track>();
        if (t == 0)
            firstTrack = track.get();
        track->applyPitchBendRangeUp(1 + t % 24);
        TrackTimeline* timeline = track->getTimeline();
        timeline->applyTitle(label("Track ", t + 1));
        setOwned(timeline, "track", track.get());
        TrackGroup* owner = nested.empty() ? group : nested[static_cast<std::size_t>(t % size.groups)];
        owner->insertOwnedMainTrack(track.get(), owner->ownedMainTracksCount());
        group->insertTrack(track.get(), t);
        if (size.instrument && (t == 0 || size.instrumentOnEveryTrack))
            addInstrument(builder, *track, size.instrumentEnabled);
        if (size.instrument && size.delayAfterInstrument && (t == 0 || size.instrumentOnEveryTrack))
            addDelayDevice(builder, *track->getDeviceChain());
        if (size.instrument && size.twoEffects && (t == 0 || size.instrumentOnEveryTrack))
            addTwoEffects(builder, *track->getDeviceChain());
        if (size.everyClass)
            addAutomationLanes(builder, *track, t == 0 ? std::int32_t(std::size(automationKinds)) : 1);
        clipTimelines.push_back(timeline->getClipTimeline());
        tracks.push_back(track.get());
    }

    for (std::int32_t c = 0; c < size.clips && size.tracks > 0; ++c) {
        NoteClipEventTimeline* clips = clipTimelines[static_cast<std::size_t>(c % size.tracks)];
        SmartPtr<InstrumentNoteClipEvent> clip = builder.make<InstrumentNoteClipEvent>();
        clip->applyTime(16.0 * (c / size.tracks));
        clip->applyDuration(16.0);
        clip->applyName(label("Clip ", c + 1));
        clip->applyBPM(90.0 + c % 60);
        auto* content = static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
        NoteEventTimeline* notes = content->getNoteTimeline();

        const auto first = static_cast<std::int32_t>(std::int64_t{size.notes} * c / size.clips);
        const auto end = static_cast<std::int32_t>(std::int64_t{size.notes} * (c + 1) / size.clips);
        for (std::int32_t n = first; n < end; ++n) {
            SmartPtr<InstrumentNoteEvent> note = builder.make<InstrumentNoteEvent>();
            const std::int32_t step = n - first;
            note->applyTime(0.25 * step);
            note->applyDuration(0.125 + 0.0625 * (n % 4));
            note->applyPitch(36 + n % 60);
            note->applyNoteOnVelocity((1 + n % 127) / 127.0);
            note->applyNoteOffVelocity(0.5);
            notes->insertEvent(note.get(), step);
            if (size.everyClass)
                addNoteExpression(builder, *note, n);
        }
        if (size.everyClass)
            addClipAutomation(builder, content, c);
        clips->insertEvent(clip.get(), clips->eventsCount());
    }
    if (size.everyClass) {
        Track& last = *tracks.back();
        addEveryAtomDevice(builder, *last.getDeviceChain());
        addNestedChainsDevice(builder, *last.getDeviceChain());
        addPluginDevice(builder, *last.getDeviceChain());
        addLauncherSlots(builder, last);
        NoteClipEventTimeline* clips = clipTimelines.back();
        put(clips, "events", audioClip(builder, 16.0 * (size.clips / size.tracks + 1)));
        addDocumentParts(builder, *document);
    }

    for (std::int32_t r = 0; r < size.returnTracks; ++r) {
        SmartPtr<Track> track =
            size.everyClass
                ? SmartPtr<Track>(static_cast<Track*>(
                      builder.make("track", {{"mixer", builder.make("track_mixer_module")}}).get()))
                : builder.make<Track>();
        track->getTimeline()->applyTitle(label("Return ", r + 1));
        setOwned(track->getTimeline(), "track", track.get());
        group->insertOwnedEffectTrack(track.get(), r);
    }
    if (size.routed)
        routeToMaster(builder, *group);
    if (size.routed && size.everyTrackSends) {
        for (std::size_t t = 1; t < tracks.size(); ++t)
            for (std::int32_t r = 0; r < group->ownedEffectTracksCount(); ++r)
                addSend(builder, *tracks[t], *group->ownedEffectTrackAt(r));
        for (std::int32_t r = 0; r < group->ownedEffectTracksCount(); ++r)
            playAtUnity(*group->ownedEffectTrackAt(r));
        if (Track* master = group->getMasterTrack())
            playAtUnity(*master);
    }

    if (size.users > 0) {
        // A transport of the document's own: the players' transports are theirs. The document only
        // shares it; the first track owns it, which puts it in the document's tree.
        SmartPtr<Transport> transport = builder.make<Transport>();
        setOwned(document.get(), "transport", transport.get());
        if (firstTrack)
            setOwned(firstTrack, "transport", transport.get());
    }
    for (std::int32_t u = 0; u < size.users; ++u) {
        SmartPtr<PerUserEngineSettings> settings = builder.make<PerUserEngineSettings>();
        for (std::int32_t p = 0; p < size.playersPerUser; ++p) {
            SmartPtr<FilePreviewPlayer> player = builder.make<FilePreviewPlayer>();
            SmartPtr<Track> track = builder.make<Track>();
            setOwned(track->getTimeline(), "track", track.get());
            player->getPreviewTrackGroup()->insertOwnedMainTrack(track.get(), 0);
            settings->insertFilePreviewPlayer(player.get(), p);
        }
        document->insertPerUserEngineSettings(settings.get(), u);
    }
    return document;
}

} // namespace

DocumentSize countDocument(const KavelDocument& document)
{
    DocumentSize counted;
    TrackGroup* group = document.getTrackGroup();
    if (!group)
        return counted;
    counted.tracks = group->ownedMainTracksCount();
    for (std::int32_t t = 0; t < counted.tracks; ++t) {
        auto* track = static_cast<Track*>(group->ownedMainTrackAt(t));
        NoteClipEventTimeline* clips = track->getTimeline()->getClipTimeline();
        counted.clips += clips->eventsCount();
        for (std::int32_t c = 0; c < clips->eventsCount(); ++c) {
            auto* clip = static_cast<InstrumentNoteClipEvent*>(clips->eventAt(c));
            auto* content = static_cast<InstrumentNoteClipContentTimeline*>(clip->getContentTimeline());
            counted.notes += content->getNoteTimeline()->eventsCount();
        }
    }
    return counted;
}

void ObjectMaker::addInstrument(Track& track)
{
    model::test::addInstrument(*builder_, track, true);
}

void ObjectMaker::addInstrument(DeviceChain& chain)
{
    model::test::addInstrument(*builder_, &chain, true);
}

std::vector<SendModule*> ObjectMaker::routeToMaster(TrackGroup& group, Track& sender)
{
    return model::test::routeToMaster(*builder_, group, &sender);
}

SmartPtr<ModelObject> ObjectMaker::make(const char* className)
{
    return builder_->make(className);
}

void ObjectMaker::addEveryAtomDevice(DeviceChain& chain)
{
    model::test::addEveryAtomDevice(*builder_, chain);
}

void ObjectMaker::addNestedChainsDevice(DeviceChain& chain)
{
    model::test::addNestedChainsDevice(*builder_, chain);
}

void ObjectMaker::addPluginDevice(DeviceChain& chain)
{
    model::test::addPluginDevice(*builder_, chain);
}

SmartPtr<AudioNoteClipEvent> ObjectMaker::audioClip(const base::core::String& file, std::int32_t mode)
{
    SmartPtr<AudioNoteClipEvent> clip = make<AudioNoteClipEvent>();
    clip->applyTime(0);
    clip->applyDuration(16);
    SmartPtr<AudioNoteEvent> note = make<AudioNoteEvent>();
    note->applyTime(0);
    note->applyDuration(4);
    note->applyLocalPlaybackPath(file);
    note->applyWarpMode(&WarpMode::values[mode]);
    note->applySampleStartTime(0);
    note->applySampleStopTime(2);
    WarpEventTimeline* warps =
        static_cast<AudioNoteContentTimeline*>(note->getContentTimeline())->getWarpEventTimeline();
    for (const double beat : {0.0, 4.0}) {
        SmartPtr<WarpEvent> warp = make<WarpEvent>();
        warp->applyTime(beat);
        warp->applySampleTime(beat / 2);
        warps->insertEvent(warp.get(), warps->eventsCount());
    }
    link();
    static_cast<AudioNoteClipContentTimeline*>(clip->getContentTimeline())
        ->getNoteTimeline()
        ->insertEvent(note.get(), 0);
    return clip;
}

void ObjectMaker::addAutomationLanes(Track& track, std::int32_t kinds)
{
    model::test::addAutomationLanes(*builder_, track, kinds);
}

} // namespace model::test
