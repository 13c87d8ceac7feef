/*
 * Reads control inputs once per slice, then turns the slice's events into new events or a smoothed
 * signal. The note filters store their settings in members and call processEvents, whose handling
 * of note-ons and expressions comes back to the overrides here; the key map then ties an input key
 * to the key it became. The generator and the trigger write their event outport directly, and the
 * two MIDI readers set a smoother's target before rendering the slice. A processor whose creation
 * record has the wrong shape stays unsupported and hands out an empty process function.
 */
#include "engine/core/processors/notes/NoteAtomProcessors.h"

#include "engine/core/dsp/AudioBuffer.h"
#include "engine/core/graph/Arguments.h"
#include "engine/core/graph/BlockContext.h"
#include "engine/core/port/EventOutport.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

// Result in 0..11 for negative input too, where % alone keeps the sign: -1 gives -1, then 11.
std::int32_t mod12(std::int64_t x)
{
    return std::int32_t(((x % 12) + 12) % 12);
}

// An int32 from a control value; NaN counts as 0 and the rest saturates.
std::int32_t wholeOf(double x)
{
    // NaN has to go first: clamp would let it through, and converting it to an integer is
    // undefined.
    if (std::isnan(x))
        return 0;
    return std::int32_t(std::clamp(x, -2147483648.0, 2147483647.0));
}

template <std::size_t N>
void bindInputs(std::array<ControlInput, N>& inputs, const std::vector<std::unique_ptr<Inport>>& inports,
                const ProcessorCreationRecord& record)
{
    // Stops at the shorter of the two lists, so a record with fewer ports leaves the remaining
    // inputs at their defaults instead of reading past the end.
    for (std::size_t i = 0; i < N && i < inports.size(); ++i)
        inputs[i] = {inports[i].get(), record.inputs.kinds[i]};
}

bool isNoteFilterShape(const ProcessorCreationRecord& record, std::int32_t inputs)
{
    // The counts are compared before the kinds, so kinds[0] is read only when such a port exists.
    return record.inputs.count == inputs && record.outputs.count == 1 &&
           record.inputs.kinds[0] == PortKind::note && record.outputs.kinds[0] == PortKind::note;
}

// Reads one slice of raw MIDI from a MIDI-event inport or from the kind-7 events of a note inport.
template <typename F> void forEachMidiMessage(const Inport* inport, PortKind kind, F&& take)
{
    if (kind == PortKind::midi) {
        const EventsOf<MidiEvent> events(inport);
        for (std::int32_t i = 0; i < events.count; ++i)
            take(events.events[i].message);
        return;
    }
    const EventsOf<NoteEvent> events(inport);
    for (std::int32_t i = 0; i < events.count; ++i) {
        if (events.events[i].kind != 7)
            continue;
        std::uint32_t message;
        // The bits are copied, not converted: a cast from float to integer would change the
        // message. Its lowest byte is the status, followed by the first and second data byte.
        std::memcpy(&message, &events.events[i].value, sizeof message); // the word rides in the value
        take(message);
    }
}

void setUpSmoother(ParameterSmoother& smoother, const ProcessorCreationRecord& record, float range)
{
    // The sample rate doubles with each unit of rateShift: 48000 with a shift of 1 gives 96000.
    smoother.rate = float(record.format.sampleRate << record.rateShift);
    smoother.setRange(range);
}

} // namespace

// --- Diatonic transpose --------------------------------------------------------------------------

DiatonicNoteTransposeAtomProcessor::DiatonicNoteTransposeAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters)
    : NoteFilterProcessor(record, parameters)
{
    supported_ = isNoteFilterShape(record, 11);
    if (supported_)
        bindInputs(inputs_, inports_, record);
}

ProcessFunction DiatonicNoteTransposeAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&DiatonicNoteTransposeAtomProcessor::process>(this)
                      : ProcessFunction{};
}

void DiatonicNoteTransposeAtomProcessor::process(const BlockContext& context)
{
    // The settings must be in the members before processEvents, since noteOn reads them from
    // there. One value of each holds for the whole slice, wherever in it the control changed.
    root_ = mod12(wholeOf(inputs_[1].last(0)));
    for (std::size_t j = 0; j < 7; ++j)
        intervals_[j] = wholeOf(std::trunc(inputs_[2 + j].first(0)));
    mode_ = wholeOf(inputs_[9].last(0));
    steps_ = wholeOf(inputs_[10].last(0));
    processEvents(context);
}

std::int32_t DiatonicNoteTransposeAtomProcessor::transpose(std::int32_t k, std::int32_t root,
                                                           const std::array<std::int32_t, 7>& intervals,
                                                           std::int32_t mode, std::int32_t steps) noexcept
{
    const std::int32_t r = mod12(root);
    bool inScale = mod12(k) == r;
    std::int64_t sum = 0;
    // A key is in the scale if its pitch class is the root or the root plus the first few
    // intervals. With root 0 and intervals 2 2 1 2 2 2 1 the sums are 2, 4, 5, 7, 9, 11 and 12.
    for (std::int32_t j = 0; j < 7 && !inScale; ++j) {
        sum += intervals[std::size_t(j)];
        inScale = mod12(k) == mod12(r + sum);
    }
    std::int64_t key = k;
    if (!inScale) {
        if (mode == 1)
            return k; // passed unchanged, without transposition
        if (mode != 2)
            return -1;
        // Snapping picks a degree by the distance from the root and moves the key to where the
        // actual intervals put that degree. With the intervals 2 2 1 2 2 2 1 and root 0, key 61
        // has o = 1 and degree 1, so below is 2 and the key becomes 62; key 66 has o = 6 and
        // degree 3, so it becomes 65.
        static constexpr std::int32_t degreeOf[12] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};
        const std::int32_t o = mod12(k - r);
        std::int64_t below = 0;
        for (std::int32_t j = 0; j < degreeOf[o]; ++j)
            below += intervals[std::size_t(j)];
        key = key + below - o;
    }

    // The degree of the key: how many intervals from the root reach its pitch class.
    std::int32_t degree = -1;
    // Computed anew because snapping may have moved the key.
    const std::int32_t o = mod12(key - r);
    if (o == 0) {
        degree = 0;
    } else {
        std::int64_t running = 0;
        for (std::int32_t j = 0; j < 7; ++j) {
            running += intervals[std::size_t(j)];
            if (running == o) {
                degree = j + 1;
                break;
            }
            if (running > o)
                break;
        }
    }
    // Wraps the index both ways, so steps can run past either end of the scale: index -1 reads
    // interval 6 and index 7 reads interval 0.
    const auto at = [&](std::int64_t i) { return std::int64_t(intervals[std::size_t(((i % 7) + 7) % 7)]); };
    std::int64_t octave = 0;
    for (std::int32_t j = 0; j < 7; ++j)
        octave += intervals[std::size_t(j)];
    // Whole cycles of seven steps at once, then the rest one by one.
    const std::int64_t n = steps;
    // Whole cycles keep the loop below at six rounds at most, however large steps is. The 64-bit n
    // matters for the lowest int32, whose negation would not fit in 32 bits.
    const std::int64_t cycles = (n >= 0 ? n : -n) / 7;
    const std::int64_t rest = (n >= 0 ? n : -n) % 7;
    std::int64_t offset = cycles * octave;
    // Going up adds the intervals from the degree onwards, going down those beneath it. With the
    // intervals 2 2 1 2 2 2 1 and root 0, key 62 is degree 1 and 2 steps add 2 + 1, giving 65. Key
    // 60 with -9 steps takes one cycle of 12, then 1 + 2, giving 45.
    for (std::int64_t i = 0; i < rest; ++i)
        offset += n > 0 ? at(degree + i) : at(degree - 1 - i);
    key += n >= 0 ? offset : -offset;

    // One octave is the furthest a key is folded: 130 becomes 118, but 145 becomes 133 and is
    // dropped.
    if (key < 0)
        key += 12;
    else if (key >= 128)
        key -= 12;
    return key >= 0 && key < 128 ? std::int32_t(key) : -1;
}

void DiatonicNoteTransposeAtomProcessor::noteOn(const NoteEvent& event)
{
    if (event.key < 0 || event.key > 127)
        return;
    const std::int32_t key = transpose(event.key, root_, intervals_, mode_, steps_);
    if (key < 0)
        return;
    // The mapping is recorded before the note goes out, and a note whose mapping is refused is not
    // sent at all.
    if (addKeyMapping(event.key, key))
        emit({event.time, 0, key, event.value, 0, 0, 0, 0});
}

// --- Note pitch ----------------------------------------------------------------------------------

NotePitchAtomProcessor::NotePitchAtomProcessor(const ProcessorCreationRecord& record,
                                               const ProcessorCreationParameters& parameters)
    : NoteFilterProcessor(record, parameters)
{
    supported_ = isNoteFilterShape(record, 2);
    if (supported_)
        pitch_ = {inports_[1].get(), record.inputs.kinds[1]};
}

ProcessFunction NotePitchAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&NotePitchAtomProcessor::process>(this) : ProcessFunction{};
}

std::int32_t NotePitchAtomProcessor::shiftedKey(std::int32_t k, std::int32_t shift) noexcept
{
    // Folding keeps the pitch class, and the sum is 64-bit so that a large shift cannot overflow.
    // Below the range -1 gives 11, -12 gives 0 and -13 gives 11 again; above it 128 gives 116, 139
    // gives 127 and 140 gives 116.
    const std::int64_t s = std::int64_t(k) + shift;
    if (s < 0)
        return std::int32_t(11 - (-s - 1) % 12);
    if (s >= 128)
        return std::int32_t((s - 128) % 12 + 116);
    return std::int32_t(s);
}

void NotePitchAtomProcessor::process(const BlockContext& context)
{
    const double v = pitch_.first(0);
    // The clamp also keeps the rounded offset in noteOn within an int32.
    offset_ = std::isnan(v) ? 0.0 : std::clamp(v, -1.0e6, 1.0e6);
    processEvents(context);
    // Compared with the offset last sent, not with the previous slice's, so slow drift adds up: at
    // 0.004 a slice the third slice reaches 0.012 and sends.
    if (std::fabs(offset_ - lastOffset_) <= 0.01)
        return;
    lastOffset_ = offset_;
    for (const auto& [in, out] : keyMap_) {
        // A sounding note cannot change its key, so the expression carries the whole difference.
        // If key 60 went out as 62 and the offset is now 3, the value is 3 - 2 = 1 on top of the
        // note's own pitch.
        const float value = float(offset_ + ownPitch_[std::size_t(in & 0x7F)] - double(out - in));
        emit({0, 2, out, value, value, 0, 0, 0});
    }
}

void NotePitchAtomProcessor::noteOn(const NoteEvent& event)
{
    if (event.key < 0 || event.key > 127)
        return;
    // Halves round up, also below zero: 2.5 gives 3 and -2.5 gives -2. The fraction thus lies from
    // -0.5 to just under 0.5; an offset of 2.3 moves the key by 2 and sends 0.3.
    const double rounded = std::floor(offset_ + 0.5);
    const std::int32_t key = shiftedKey(event.key, std::int32_t(rounded));
    if (!addKeyMapping(event.key, key))
        return;
    // A new note starts without the pitch expression an earlier note on the same input key left
    // behind.
    ownPitch_[std::size_t(event.key)] = 0;
    emit({event.time, 0, key, event.value, 0, 0, 0, 0});
    const double fraction = offset_ - rounded;
    if (std::fabs(fraction) > 0.01)
        emit({event.time, 2, key, float(fraction), float(fraction), 0, 0, 0});
}

void NotePitchAtomProcessor::expression(const NoteEvent& event)
{
    if (event.kind != 2) {
        emit(event); // other expressions pass as they came
        return;
    }
    const auto it = std::find_if(keyMap_.begin(), keyMap_.end(),
                                 [&event](const auto& p) { return p.first == event.key; });
    // A pitch expression for a key that has no mapped note is dropped.
    if (it == keyMap_.end())
        return;
    // Stored before the correction is added, because process adds the current offset to it again
    // when the offset moves.
    ownPitch_[std::size_t(event.key & 0x7F)] = event.value;
    const auto correction = float(offset_ - double(it->second - it->first));
    NoteEvent e = event;
    e.key = it->second;
    // Both value and to are shifted by the same amount, so the distance between them stays as it
    // came in.
    e.value += correction;
    e.to += correction;
    emit(e);
}

// --- Pitch-class mapping -------------------------------------------------------------------------

PitchClassMappingAtomProcessor::PitchClassMappingAtomProcessor(const ProcessorCreationRecord& record,
                                                               const ProcessorCreationParameters& parameters)
    : NoteFilterProcessor(record, parameters)
{
    supported_ = isNoteFilterShape(record, 15);
    if (supported_)
        bindInputs(inputs_, inports_, record);
}

ProcessFunction PitchClassMappingAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&PitchClassMappingAtomProcessor::process>(this)
                      : ProcessFunction{};
}

void PitchClassMappingAtomProcessor::process(const BlockContext& context)
{
    root_ = wholeOf(inputs_[1].last(0));
    mode_ = wholeOf(inputs_[2].last(0));
    for (std::size_t p = 0; p < 12; ++p)
        targets_[p] = wholeOf(inputs_[3 + p].last(double(p)));
    processEvents(context);
}

std::int32_t PitchClassMappingAtomProcessor::map(std::int32_t k, std::int32_t root, std::int32_t mode,
                                                 const std::array<std::int32_t, 12>& targets) noexcept
{
    // Source and target are both counted from the root: with root 2, key 62 is class 0, and a
    // target of 4 makes it 66. The root needs no reduction beforehand, as mod12 takes any
    // difference.
    const std::int32_t p = mod12(std::int64_t(k) - root);
    const auto t = std::int32_t(std::int8_t(targets[std::size_t(p)])); // pitch classes are bytes
    if (t == p)
        return k;
    std::int32_t e = t - p;
    // Mode 1 makes the move upward: class 11 to 0 is -11, then +1. Mode 2 makes it downward: class
    // 0 to 1 is +1, then -11.
    if (mode == 1) {
        if (e < 0)
            e += 12;
    } else if (mode == 2) {
        if (e > 0)
            e -= 12;
    } else if (e > 6) {
        e -= 12;
    } else if (e < -5) {
        e += 12;
    }
    std::int32_t key = k + e;
    // With targets 0..11 the move is at most 11 semitones, so one octave brings a key from 0..127
    // back into range: 127 moved by 4 is 131, then 119.
    if (key < 0)
        key += 12;
    else if (key >= 128)
        key -= 12;
    return key;
}

// Changes the kind and key alone; the time, value and other fields stay as they arrived. No note
// is dropped here.
NoteEvent PitchClassMappingAtomProcessor::transformNoteOn(const NoteEvent& event)
{
    NoteEvent e = event;
    e.kind = 0;
    e.key = map(event.key, root_, mode_, targets_);
    return e;
}

// --- Note range filter ---------------------------------------------------------------------------

NoteRangeFilterAtomProcessor::NoteRangeFilterAtomProcessor(const ProcessorCreationRecord& record,
                                                           const ProcessorCreationParameters& parameters)
    : NoteFilterProcessor(record, parameters)
{
    supported_ = isNoteFilterShape(record, 5);
    if (supported_)
        bindInputs(inputs_, inports_, record);
}

ProcessFunction NoteRangeFilterAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&NoteRangeFilterAtomProcessor::process>(this) : ProcessFunction{};
}

void NoteRangeFilterAtomProcessor::process(const BlockContext& context)
{
    // The ranges are handed to the base class before the events run; no note handler is overridden
    // here.
    setKeyRange(wholeOf(inputs_[1].last(0)), wholeOf(inputs_[2].last(127)));
    setVelocityRange(wholeOf(inputs_[3].last(0)), wholeOf(inputs_[4].last(127)));
    processEvents(context);
}

// --- Note generator ------------------------------------------------------------------------------

NoteGeneratorAtomProcessor::NoteGeneratorAtomProcessor(const ProcessorCreationRecord& record,
                                                       const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    supported_ = record.inputs.count == 3 && record.outputs.count == 1 &&
                 record.inputs.kinds[0] == PortKind::boolParameter &&
                 record.outputs.kinds[0] == PortKind::note;
    // Returning here keeps the port accesses below from reading inports that a shorter record did
    // not create.
    if (!supported_)
        return;
    key_ = {inports_[1].get(), record.inputs.kinds[1]};
    velocity_ = {inports_[2].get(), record.inputs.kinds[2]};
}

ProcessFunction NoteGeneratorAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&NoteGeneratorAtomProcessor::process>(this) : ProcessFunction{};
}

void NoteGeneratorAtomProcessor::process(const BlockContext&) noexcept
{
    auto& out = static_cast<EventOutport&>(*outports_[0]).writable<NoteEvent>();
    // The outport is refilled from empty each slice; otherwise the previous slice's notes would go
    // out again.
    out.clear();
    const EventsOf<BoolEvent> gates(inports_[0].get());
    for (std::int32_t i = 0; i < gates.count; ++i) {
        const BoolEvent& g = gates.events[i];
        if (g.time == carriedEventTime)
            continue; // the gate's value from before the slice is no new gate
        // The note-off uses the remembered key, so it matches the note-on even if the key input
        // has changed since. A repeated true or false in the gate changes nothing.
        if (!g.value && sounding_ >= 0) {
            out.push({g.time, 1, sounding_, 0.5f, 0, 0, 0, 0});
            sounding_ = -1;
        } else if (g.value && sounding_ < 0) {
            // The key is taken once, when the gate opens. Masking wraps instead of clamping: 130
            // becomes key 2, which also keeps the result from being -1, the mark for silence.
            sounding_ = wholeOf(key_.last(0)) & 127;
            out.push({g.time, 0, sounding_, float(velocity_.first(0)), 0, 0, 0, 0});
        }
    }
}

// --- Note trigger --------------------------------------------------------------------------------

NoteTriggerAtomProcessor::NoteTriggerAtomProcessor(const ProcessorCreationRecord& record,
                                                   const ProcessorCreationParameters& parameters)
{
    createPorts(record, parameters);
    supported_ = record.inputs.count == 1 && record.outputs.count == 1 &&
                 record.inputs.kinds[0] == PortKind::note && record.outputs.kinds[0] == PortKind::trigger;
}

ProcessFunction NoteTriggerAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&NoteTriggerAtomProcessor::process>(this) : ProcessFunction{};
}

void NoteTriggerAtomProcessor::process(const BlockContext&) noexcept
{
    auto& out = static_cast<EventOutport&>(*outports_[0]).writable<Event>();
    out.clear();
    const EventsOf<NoteEvent> in(inports_[0].get());
    for (std::int32_t i = 0; i < in.count; ++i) {
        // Note-offs and expressions trigger nothing; note-ons at the same time give one trigger
        // each.
        if (in.events[i].kind == 0)
            out.push({in.events[i].time});
    }
}

// --- Pitch bend input ----------------------------------------------------------------------------

PitchBendInputProcessor::PitchBendInputProcessor(const ProcessorCreationRecord& record,
                                                 const ProcessorCreationParameters& parameters, float range)
    : range_(range), inputKind_(record.inputs.count > 0 ? record.inputs.kinds[0] : PortKind::none)
{
    createPorts(record, parameters);
    supported_ = record.inputs.count == 1 && record.outputs.count == 1 &&
                 (record.inputs.kinds[0] == PortKind::midi || record.inputs.kinds[0] == PortKind::note) &&
                 record.outputs.kinds[0] == PortKind::audioMono;
    // The bend runs from -range to +range, so the span handed over is twice the range: 4 for the
    // default of 2.
    setUpSmoother(smoother_, record, 2 * range);
}

ProcessFunction PitchBendInputProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&PitchBendInputProcessor::process>(this) : ProcessFunction{};
}

void PitchBendInputProcessor::process(const BlockContext& context) noexcept
{
    forEachMidiMessage(inports_[0].get(), inputKind_, [this](std::uint32_t message) {
        if ((message & 0xFF) != 0xE0)
            return; // pitch bend of channel 1 only
        // Two 7-bit halves make 0..16383, the second data byte being the upper one. The centre
        // 8192 gives 0, 0 gives -range, and 16383 ends just short of +range.
        const std::uint32_t value = ((message >> 16) & 0x7F) << 7 | ((message >> 8) & 0x7F);
        smoother_.target = float((double(value) - 8192) * (1.0 / 8192) * range_);
    });
    // Rendered after the messages are read, so the last bend of a slice sets the target for all of
    // it. Without messages it still renders, towards the old target.
    smoother_.render(audioOutputOf(outports_[0]), context.frames);
}

// --- MIDI parameter extract ----------------------------------------------------------------------

MidiParameterExtractAtomProcessor::MidiParameterExtractAtomProcessor(
    const ProcessorCreationRecord& record, const ProcessorCreationParameters& parameters,
    MidiParameterSettings settings)
    : settings_(settings), inputKind_(record.inputs.count > 0 ? record.inputs.kinds[0] : PortKind::none)
{
    createPorts(record, parameters);
    supported_ = record.inputs.count == 1 && record.outputs.count == 1 &&
                 (record.inputs.kinds[0] == PortKind::midi || record.inputs.kinds[0] == PortKind::note) &&
                 record.outputs.kinds[0] == PortKind::audioMono;
    setUpSmoother(smoother_, record, 1);
}

void MidiParameterExtractAtomProcessor::applyAttribute(std::int32_t messageId, Arguments* arguments)
{
    // A message without a value leaves the settings alone, as does an unknown id. A changed
    // setting does not touch the smoother, whose target stays until a matching message arrives.
    if (!arguments || arguments->count() == 0)
        return;
    const std::int32_t value = arguments->int32At(0);
    if (messageId == typeAttribute)
        settings_.type = value;
    else if (messageId == channelAttribute)
        settings_.channel = value;
    else if (messageId == indexAttribute)
        settings_.index = value;
}

ProcessFunction MidiParameterExtractAtomProcessor::getProcessFunction()
{
    return supported_ ? ProcessFunction::of<&MidiParameterExtractAtomProcessor::process>(this)
                      : ProcessFunction{};
}

void MidiParameterExtractAtomProcessor::take(std::uint32_t message) noexcept
{
    const std::uint32_t status = message & 0xFF;
    const auto channel = std::int32_t(status & 0x0F);
    // Channels count from 0 here, as in the low four bits of the status byte.
    if (settings_.channel != -1 && settings_.channel != channel)
        return;
    const std::uint32_t data1 = (message >> 8) & 0x7F;
    const std::uint32_t data2 = (message >> 16) & 0x7F;
    constexpr float perStep = 0.007874016f; // 1/127
    // Each type also checks the upper four status bits, since the channel test alone lets other
    // kinds of message through. Controllers and channel aftertouch give 0..1, with 127 mapping to
    // 1; pitch bend gives -1 to just under 1.
    switch (settings_.type) {
    case 0:
        if ((status & 0xF0) == 0xB0 && std::int32_t(data1) == settings_.index)
            smoother_.target = float(data2) * perStep;
        break;
    case 1:
        if ((status & 0xF0) == 0xD0)
            smoother_.target = float(data1) * perStep;
        break;
    case 2:
        if ((status & 0xF0) == 0xE0)
            smoother_.target = float((double(data2 << 7 | data1) - 8192) * (1.0 / 8192));
        break;
    default:
        break; // key aftertouch takes nothing
    }
}

void MidiParameterExtractAtomProcessor::process(const BlockContext& context) noexcept
{
    // When several messages in a slice match, the last one decides the target before rendering
    // begins.
    forEachMidiMessage(inports_[0].get(), inputKind_, [this](std::uint32_t message) { take(message); });
    smoother_.render(audioOutputOf(outports_[0]), context.frames);
}

} // namespace engine
