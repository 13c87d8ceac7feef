// The engine classes of the common atoms and components:
// which class each model class makes, which creator it hands out, what its setters post, that a
// document of atoms without processors loads and idles, and the weak link from buffer readers to
// their writer.

#include "EngineTestModel.h"
#include "HookBench.h"

#include "kavel_common_atoms/AbsAtom.h"
#include "kavel_common_atoms/AbstractValueArrayAtom.h"
#include "kavel_common_atoms/AddAtom.h"
#include "kavel_common_atoms/AhdsrAtom.h"
#include "kavel_common_atoms/AllpassFilterAtom.h"
#include "kavel_common_atoms/AmpAndPanAtom.h"
#include "kavel_common_atoms/AnalogAdsrAtom.h"
#include "kavel_common_atoms/AndAtom.h"
#include "kavel_common_atoms/ArpeggiatorAtom.h"
#include "kavel_common_atoms/AudioDelayAtom.h"
#include "kavel_common_atoms/AudioSwitcherAtom.h"
#include "kavel_common_atoms/AudioVoiceCombinerAtom.h"
#include "kavel_common_atoms/BeattimeToTimeAtom.h"
#include "kavel_common_atoms/BendCurveAtom.h"
#include "kavel_common_atoms/BiquadCoefficientAtom.h"
#include "kavel_common_atoms/BiquadFilterAtom.h"
#include "kavel_common_atoms/BoolAndAtom.h"
#include "kavel_common_atoms/BoolOrAtom.h"
#include "kavel_common_atoms/BooleanPerDisplayValueComponent.h"
#include "kavel_common_atoms/BufferReaderAtom.h"
#include "kavel_common_atoms/BufferWriterAtom.h"
#include "kavel_common_atoms/ClockAtom.h"
#include "kavel_common_atoms/CompareAtom.h"
#include "kavel_common_atoms/Comparison.h"
#include "kavel_common_atoms/ComponentWidgetStateLink.h"
#include "kavel_common_atoms/ConstantAddAtom.h"
#include "kavel_common_atoms/ConstantBooleanValueAtom.h"
#include "kavel_common_atoms/ConstantIntegerValueAtom.h"
#include "kavel_common_atoms/ConstantMultiplyAtom.h"
#include "kavel_common_atoms/ConstantValueAtom.h"
#include "kavel_common_atoms/ContinuousLookupTableAtom.h"
#include "kavel_common_atoms/DecimalEventFilterAtom.h"
#include "kavel_common_atoms/DeinterleaveAtom.h"
#include "kavel_common_atoms/DelayCompensationAtom.h"
#include "kavel_common_atoms/DiatonicNoteTransposeAtom.h"
#include "kavel_common_atoms/DiscreteCeilAtom.h"
#include "kavel_common_atoms/DiscreteFloorAtom.h"
#include "kavel_common_atoms/DiscreteLookupTableAtom.h"
#include "kavel_common_atoms/DiscreteRoundAtom.h"
#include "kavel_common_atoms/DivideAtom.h"
#include "kavel_common_atoms/DomainConverterAtom.h"
#include "kavel_common_atoms/DynamicsGainComputerAtom.h"
#include "kavel_common_atoms/EnabledStateLinkerComponent.h"
#include "kavel_common_atoms/EnvelopeFollowerAtom.h"
#include "kavel_common_atoms/EqDisplayComponent.h"
#include "kavel_common_atoms/EventRepeaterAtom.h"
#include "kavel_common_atoms/EventSwitchAtom.h"
#include "kavel_common_atoms/ExponentialAtom.h"
#include "kavel_common_atoms/ExponentialDecayAtom.h"
#include "kavel_common_atoms/FeedbackCompressorAtom.h"
#include "kavel_common_atoms/FixedDelayAtom.h"
#include "kavel_common_atoms/FrequencyShifterAtom.h"
#include "kavel_common_atoms/GainDetectorAtom.h"
#include "kavel_common_atoms/GateDetectorAtom.h"
#include "kavel_common_atoms/GateGainComputerAtom.h"
#include "kavel_common_atoms/HeldImpulseAtom.h"
#include "kavel_common_atoms/HighCutAtom.h"
#include "kavel_common_atoms/ImpulseAtom.h"
#include "kavel_common_atoms/IndexedLookupTableAtom.h"
#include "kavel_common_atoms/IntCounterAtom.h"
#include "kavel_common_atoms/IntEventAtom.h"
#include "kavel_common_atoms/IntToAudioAtom.h"
#include "kavel_common_atoms/IntToBoolAtom.h"
#include "kavel_common_atoms/InterleaveAtom.h"
#include "kavel_common_atoms/KeyToFrequencyAtom.h"
#include "kavel_common_atoms/LabelComponent.h"
#include "kavel_common_atoms/LfoAtom.h"
#include "kavel_common_atoms/LimitRangeAtom.h"
#include "kavel_common_atoms/LimiterGainComputerAtom.h"
#include "kavel_common_atoms/LinearToRangedLogAtom.h"
#include "kavel_common_atoms/LogarithmAtom.h"
#include "kavel_common_atoms/LossyIntegratorAtom.h"
#include "kavel_common_atoms/LowCutAtom.h"
#include "kavel_common_atoms/MaxAtom.h"
#include "kavel_common_atoms/MediaLengthAtom.h"
#include "kavel_common_atoms/MediaSamplerateAtom.h"
#include "kavel_common_atoms/MidiParameterExtractAtom.h"
#include "kavel_common_atoms/MinAtom.h"
#include "kavel_common_atoms/MixAtom.h"
#include "kavel_common_atoms/MixMode.h"
#include "kavel_common_atoms/MonophonicMidiVoiceAtom.h"
#include "kavel_common_atoms/MonophonicNoteVoiceAtom.h"
#include "kavel_common_atoms/MoogLpfAtom.h"
#include "kavel_common_atoms/MovingAverageFilterAtom.h"
#include "kavel_common_atoms/MovingMaximumFilterAtom.h"
#include "kavel_common_atoms/MultimodeFilterAtom.h"
#include "kavel_common_atoms/MultiphaseLfoAtom.h"
#include "kavel_common_atoms/MultiplexerAtom.h"
#include "kavel_common_atoms/MultiplyAddAtom.h"
#include "kavel_common_atoms/MultiplyAtom.h"
#include "kavel_common_atoms/MuteAtom.h"
#include "kavel_common_atoms/NestedAllpassFilterAtom.h"
#include "kavel_common_atoms/NoiseAtom.h"
#include "kavel_common_atoms/NotAtom.h"
#include "kavel_common_atoms/NoteDelayCompensationAtom.h"
#include "kavel_common_atoms/NoteEventToDecimalEventAtom.h"
#include "kavel_common_atoms/NoteGeneratorAtom.h"
#include "kavel_common_atoms/NoteMuteAtom.h"
#include "kavel_common_atoms/NotePitchAtom.h"
#include "kavel_common_atoms/NoteRangeFilterAtom.h"
#include "kavel_common_atoms/NoteTriggerAtom.h"
#include "kavel_common_atoms/OrAtom.h"
#include "kavel_common_atoms/PanAtom.h"
#include "kavel_common_atoms/PanelOnlyComponent.h"
#include "kavel_common_atoms/PerDisplayValueComponent.h"
#include "kavel_common_atoms/PhasemodOscillatorAtom.h"
#include "kavel_common_atoms/PhasemodOscillatorBankAtom.h"
#include "kavel_common_atoms/PitchBendInputAtom.h"
#include "kavel_common_atoms/PitchClassMappingAtom.h"
#include "kavel_common_atoms/PolynomialArrayAtom.h"
#include "kavel_common_atoms/PolyphonicMidiVoiceAtom.h"
#include "kavel_common_atoms/PolyphonicNoteVoiceAtom.h"
#include "kavel_common_atoms/ProcessingDelayPlaceholderComponent.h"
#include "kavel_common_atoms/PulseOscillatorAtom.h"
#include "kavel_common_atoms/QuantizerAtom.h"
#include "kavel_common_atoms/RangedMonophonicVoiceAtom.h"
#include "kavel_common_atoms/ReciprocalAtom.h"
#include "kavel_common_atoms/ReverbDisplayComponent.h"
#include "kavel_common_atoms/SampleAndHoldAtom.h"
#include "kavel_common_atoms/SampleDataAtom.h"
#include "kavel_common_atoms/SamplePlayerAtom.h"
#include "kavel_common_atoms/SampleRateReductionAtom.h"
#include "kavel_common_atoms/SampleRecorderAtom.h"
#include "kavel_common_atoms/SampleReferenceAtom.h"
#include "kavel_common_atoms/SamplerResourceComponent.h"
#include "kavel_common_atoms/SamplerResourcePreviewSession.h"
#include "kavel_common_atoms/SelectAtom.h"
#include "kavel_common_atoms/SineAtom.h"
#include "kavel_common_atoms/SineOscillatorAtom.h"
#include "kavel_common_atoms/SineResonatorAtom.h"
#include "kavel_common_atoms/SlewRateAtom.h"
#include "kavel_common_atoms/StepSequencerAtom.h"
#include "kavel_common_atoms/StereoWidthAtom.h"
#include "kavel_common_atoms/SubtractAtom.h"
#include "kavel_common_atoms/SumAtom.h"
#include "kavel_common_atoms/SurgeClassicOscillatorAtom.h"
#include "kavel_common_atoms/SvfFilterAtom.h"
#include "kavel_common_atoms/SvgImageComponent.h"
#include "kavel_common_atoms/TanhAtom.h"
#include "kavel_common_atoms/TimerAtom.h"
#include "kavel_common_atoms/TriangleLfoAtom.h"
#include "kavel_common_atoms/UserConfigurableProcessingDelayPlaceholderComponent.h"
#include "kavel_common_atoms/ValueArrayAtom.h"
#include "kavel_common_atoms/VelocityAmpMultiplierAtom.h"
#include "kavel_common_atoms/VibratoDelaytimeModulationAtom.h"
#include "kavel_common_atoms/VisibilityStateLinkerComponent.h"
#include "kavel_common_atoms/XorAtom.h"
#include "kavel_common_atoms/XyDisplayComponent.h"
#include "kavel_core/AudioPort.h"
#include "kavel_core/BiquadPort.h"
#include "kavel_core/BooleanPort.h"
#include "kavel_core/ChannelCount.h"
#include "kavel_core/ComponentEditorState.h"
#include "kavel_core/DeviceContents.h"
#include "kavel_core/EngineSharedMemoryHelper.h"
#include "kavel_core/IntegerPort.h"
#include "kavel_core/NumericDomain.h"
#include "kavel_core/Oversampling.h"

#include "engine/core/graph/Arguments.h"
#include "engine/core/processors/buffers/BufferAtomProcessors.h"
#include "engine/core/processors/dynamics/DynamicsAtomProcessors.h"
#include "engine/mirror/EngineCommandQueue.h"
#include "engine/mirror/EngineContext.h"
#include "engine/mirror/atoms/AbstractAtomNode.h"
#include "engine/mirror/atoms/TransferFunctionAtomNode.h"
#include "olvest/core/definitions/Model.h"
#include "olvest/core/objects/CloneInformation.h"
#include "olvest/core/relationships/OneToOneRelationshipDefinition.h"
#include "olvest/io/CompactBinaryObjectInput.h"
#include "olvest/io/CompactBinaryObjectOutput.h"
#include "olvest/io/ObjectGraph.h"

#include "base/core/VectorInputStream.h"
#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <typeinfo>
#include <vector>

namespace model::test::atom_classes {
namespace {

using base::core::SmartPtr;
using kvl::core::Atom;
using kvl::core::ChannelCount;
using kvl::mirror::AbstractAtomNode;
namespace atoms = kvl::common_atoms;

// This is a position in ChannelCount::values, not a number of channels. Ports::audio takes the
// entry at this position, so the constant has to follow the order of that table.
constexpr std::int32_t mono = 2; // channel_count ordinal

// Two tables tie a numeric class id to the C++ class that the model makes for it. The first also
// ties in the name of the processor its creator stands for, the second whether the object is
// panel-only, and a plain list of ids covers the abstract classes. Objects are made through the
// model by id, as a reader of documents would do it, not through newInstance, so a wrong id or a
// definition bound to another class shows up here.
TEST(CommonAtomClasses, EveryClassCreatesItsEngineClassWithItsCreator)
{
    // Local to this test, and unrelated to the Row that matrixRows returns further down, which is
    // a row of posted message data. The declaration here hides that one inside this test body.
    struct Row
    {
        // A reference to the static type record, which lives as long as the program, so the table
        // can hold it without owning anything.
        std::int32_t classId;
        const std::type_info& type;
        const char* processor; // null: the atom asks for no processors
        // Compared with supportsVoices() after the check for a null processor, so it says nothing
        // in a row without one: the pulse oscillator's row keeps the default true and that value
        // is not looked at. Four rows clear it.
        bool perVoice = true;  // one processor per voice in a polyphonic module
    };
    // The order of the rows has no effect on the outcome. A new atom class needs its id, its type
    // and the full name of its processor including the namespace, because the name is compared as
    // text; most names sit in engine::, while those of the sample and media atoms sit in
    // kvl::mirror::.
    const Row rows[] = {
        // Signal path.
        {351, typeid(atoms::LossyIntegratorAtom), "engine::LossyIntegratorProcessor"},
        {471, typeid(atoms::VelocityAmpMultiplierAtom), "engine::VelocityAmpMultiplierAtomProcessor"},
        {401, typeid(atoms::AudioSwitcherAtom), "engine::FadingAudioSwitcherProcessor"},
        {431, typeid(atoms::AmpAndPanAtom), "engine::MixerModuleProcessor"},
        {297, typeid(atoms::StereoWidthAtom), "engine::StereoWidthAtomProcessor"},
        {369, typeid(atoms::PanAtom), "engine::PanAtomProcessor"},
        {306, typeid(atoms::InterleaveAtom), "engine::InterleaveProcessor"},
        {368, typeid(atoms::DeinterleaveAtom), "engine::DeinterleaveProcessor"},
        {295, typeid(atoms::SampleRateReductionAtom), "engine::SampleRateReductionAtomProcessor"},
        {294, typeid(atoms::NoiseAtom), "engine::NoiseProcessor"},
        {300, typeid(atoms::EnvelopeFollowerAtom), "engine::EnvelopeFollowerProcessor"},
        {316, typeid(atoms::SlewRateAtom), "engine::SlewRateProcessor"},
        {309, typeid(atoms::SampleAndHoldAtom), "engine::SampleAndHoldProcessor"},
        {409, typeid(atoms::FrequencyShifterAtom), "engine::FrequencyShifterAtomProcessor"},
        {301, typeid(atoms::MixAtom), "engine::MixAtomProcessor"},
        {339, typeid(atoms::AudioDelayAtom), "engine::AudioDelayProcessor"},
        {324, typeid(atoms::SineOscillatorAtom), "engine::SineOscillatorProcessor"},
        {395, typeid(atoms::MuteAtom), "engine::MuteAtomProcessor"},
        {1188, typeid(atoms::MultiplexerAtom), "engine::MultiplexerAtomProcessor"},
        // Logic, conversion and constants.
        {1238, typeid(atoms::BoolAndAtom), "engine::BoolAndProcessor"},
        {1239, typeid(atoms::BoolOrAtom), "engine::BoolOrProcessor"},
        {769, typeid(atoms::IntToBoolAtom), "engine::IntToBoolAtomProcessor"},
        {317, typeid(atoms::KeyToFrequencyAtom), "engine::KeyToFrequencyProcessor"},
        {327, typeid(atoms::BeattimeToTimeAtom), "engine::BeattimeToTimeAtomProcessor"},
        {325, typeid(atoms::LinearToRangedLogAtom), "engine::LinearToRangedLogAtomProcessor"},
        {404, typeid(atoms::IntToAudioAtom), "engine::IntToAudioAtomProcessor"},
        {314, typeid(atoms::ConstantValueAtom), "engine::ConstantValueProcessor"},
        {303, typeid(atoms::ConstantMultiplyAtom), "engine::ConstantMultiplyProcessor"},
        {308, typeid(atoms::ConstantAddAtom), "engine::ConstantAddProcessor"},
        {635, typeid(atoms::ConstantBooleanValueAtom), "engine::ConstantBooleanValueAtomProcessor"},
        {298, typeid(atoms::ConstantIntegerValueAtom), "engine::ConstantIntegerValueAtomProcessor"},
        // Buffers.
        {364, typeid(atoms::BufferWriterAtom), "engine::BufferWriterAtomProcessor"},
        {331, typeid(atoms::BufferReaderAtom), "engine::BufferReaderAtomProcessor"},
        // Delays.
        {564, typeid(atoms::FixedDelayAtom), "engine::FixedDelayAtomProcessor"},
        {1371, typeid(atoms::DelayCompensationAtom), "engine::DelayCompensationProcessor"},
        {1435, typeid(atoms::NoteDelayCompensationAtom), "engine::NoteDelayCompensationAtomProcessor"},
        // Dynamics.
        {335, typeid(atoms::DynamicsGainComputerAtom), "engine::DynamicsGainComputerAtomProcessor"},
        {332, typeid(atoms::GateGainComputerAtom), "engine::GateGainComputerAtomProcessor"},
        {566, typeid(atoms::LimiterGainComputerAtom), "engine::LimiterGainComputerAtomProcessor"},
        {545, typeid(atoms::GainDetectorAtom), "engine::GainDetectorAtomProcessor"},
        {547, typeid(atoms::FeedbackCompressorAtom), "engine::FeedbackCompressorAtomProcessor"},
        // Filters, LFOs and oscillators.
        {578, typeid(atoms::SvfFilterAtom), "engine::SvfFilterAtomProcessor"},
        {363, typeid(atoms::AllpassFilterAtom), "engine::AllpassFilterAtomProcessor"},
        {353, typeid(atoms::BiquadFilterAtom), "engine::IIRProcessor"},
        {565, typeid(atoms::MovingAverageFilterAtom), "engine::MovingAverageFilterAtomProcessor"},
        {567, typeid(atoms::MovingMaximumFilterAtom), "engine::MovingMaximumFilterAtomProcessor"},
        {312, typeid(atoms::MultimodeFilterAtom), "engine::MultimodeFilterProcessor"},
        {365, typeid(atoms::BiquadCoefficientAtom), "engine::BiquadCoefficientAtomProcessor"},
        {356, typeid(atoms::MoogLpfAtom), "engine::MoogFilterProcessor"},
        {599, typeid(atoms::LowCutAtom), "engine::LowCutAtomProcessor"},
        {600, typeid(atoms::HighCutAtom), "engine::HighCutAtomProcessor"},
        {336, typeid(atoms::NestedAllpassFilterAtom), "engine::NestedAllpassFilterAtomProcessor"},
        {410, typeid(atoms::LfoAtom), "engine::LfoAtomProcessor"},
        {307, typeid(atoms::TriangleLfoAtom), "engine::TriangleLfoProcessor"},
        {406, typeid(atoms::MultiphaseLfoAtom), "engine::MultiphaseLfoAtomProcessor"},
        {396, typeid(atoms::PhasemodOscillatorAtom), "engine::PhasemodOscillatorAtomProcessor"},
        {491, typeid(atoms::SurgeClassicOscillatorAtom), "engine::SurgeClassicOscillatorAtomProcessor"},
        {778, typeid(atoms::PhasemodOscillatorBankAtom), "engine::PhasemodOscillatorBankAtomProcessor"},
        {413, typeid(atoms::SineResonatorAtom), "engine::SineResonatorAtomProcessor"},
        {366, typeid(atoms::PulseOscillatorAtom), nullptr},
        // Logic and math.
        {347, typeid(atoms::SelectAtom), "engine::SelectAtomProcessor"},
        {341, typeid(atoms::NotAtom), "engine::NotAtomProcessor"},
        {375, typeid(atoms::SineAtom), "engine::SineProcessor"},
        {345, typeid(atoms::TanhAtom), "engine::TanhProcessor"},
        {357, typeid(atoms::ExponentialAtom), "engine::ExponentialProcessor"},
        {310, typeid(atoms::LogarithmAtom), "engine::LogarithmProcessor"},
        {319, typeid(atoms::AbsAtom), "engine::AbsProcessor"},
        {311, typeid(atoms::LimitRangeAtom), "engine::LimitRangeProcessor"},
        {354, typeid(atoms::AndAtom), "engine::AndAtomProcessor"},
        {349, typeid(atoms::OrAtom), "engine::OrAtomProcessor"},
        {299, typeid(atoms::XorAtom), "engine::XorAtomProcessor"},
        {348, typeid(atoms::MinAtom), "engine::MinProcessor"},
        {352, typeid(atoms::MaxAtom), "engine::MaxProcessor"},
        {337, typeid(atoms::AddAtom), "engine::AddProcessor"},
        {343, typeid(atoms::SubtractAtom), "engine::SubtractProcessor"},
        {367, typeid(atoms::MultiplyAtom), "engine::MultiplyProcessor"},
        {1634, typeid(atoms::DivideAtom), "engine::DivideAtomProcessor"},
        {1633, typeid(atoms::ReciprocalAtom), "engine::ReciprocalProcessor"},
        {1164, typeid(atoms::DiscreteCeilAtom), "engine::DiscreteCeilAtomProcessor"},
        {1165, typeid(atoms::DiscreteFloorAtom), "engine::DiscreteFloorAtomProcessor"},
        {1163, typeid(atoms::DiscreteRoundAtom), "engine::DiscreteRoundAtomProcessor"},
        {542, typeid(atoms::BendCurveAtom), "engine::BendCurveAtomProcessor"},
        {370, typeid(atoms::QuantizerAtom), "engine::QuantizerAtomProcessor"},
        {340, typeid(atoms::CompareAtom), "engine::CompareProcessor"},
        {305, typeid(atoms::SumAtom), "engine::SumProcessor"},
        {304, typeid(atoms::MultiplyAddAtom), "engine::MultiplyAddProcessor"},
        {320, typeid(atoms::DomainConverterAtom), "engine::DomainConverterAtomProcessor"},
        // Envelopes, clocks and events.
        {372, typeid(atoms::AnalogAdsrAtom), "engine::AnalogAdsrProcessor"},
        {466, typeid(atoms::AhdsrAtom), "engine::AhdsrAtomProcessor"},
        {398, typeid(atoms::ExponentialDecayAtom), "engine::ExponentialDecayAtomProcessor"},
        {405, typeid(atoms::HeldImpulseAtom), "engine::HeldImpulseAtomProcessor"},
        {1171, typeid(atoms::ClockAtom), "engine::ClockAtomProcessor"},
        {321, typeid(atoms::EventSwitchAtom), "engine::EventSwitchProcessor"},
        {355, typeid(atoms::ImpulseAtom), "engine::BandlimitedImpulseProcessor"},
        {1235, typeid(atoms::GateDetectorAtom), "engine::GateDetectorAtomProcessor"},
        {787, typeid(atoms::NoteEventToDecimalEventAtom), "engine::NoteEventToDecimalEventAtomProcessor"},
        {414, typeid(atoms::EventRepeaterAtom), "engine::EventRepeaterAtomProcessor"},
        {358, typeid(atoms::TimerAtom), "engine::TimerProcessor"},
        {1232, typeid(atoms::ArpeggiatorAtom), "engine::ArpeggiatorAtomProcessor"},
        {1170, typeid(atoms::StepSequencerAtom), "engine::StepSequencerAtomProcessor"},
        {359, typeid(atoms::IntEventAtom), "engine::IntEventProcessor"},
        {400, typeid(atoms::DecimalEventFilterAtom), "engine::DecimalEventFilterAtomProcessor"},
        {326, typeid(atoms::IntCounterAtom), "engine::IntCounterProcessor"},
        // Tables and arrays.
        {371, typeid(atoms::ContinuousLookupTableAtom), "engine::ContinuousLookupTableAtomProcessor"},
        {360, typeid(atoms::DiscreteLookupTableAtom), "engine::DiscreteLookupTableAtomProcessor"},
        {344, typeid(atoms::IndexedLookupTableAtom),
         "engine::IndexedLookupTableAtomProcessor"}, // smoothing off
        {1182, typeid(atoms::ValueArrayAtom), "engine::ValueArrayAtomProcessor"},
        {1168, typeid(atoms::PolynomialArrayAtom), "engine::PolynomialArrayAtomProcessor"},
        // Voices and notes: the polyphonic voice atoms and the combiner run one processor for all voices.
        {361, typeid(atoms::PolyphonicMidiVoiceAtom), "engine::MidiVoiceExpanderProcessor", false},
        {350, typeid(atoms::PolyphonicNoteVoiceAtom), "engine::PolyphonicNoteVoiceProcessor", false},
        {313, typeid(atoms::AudioVoiceCombinerAtom), "engine::AudioVoiceCombinerProcessor", false},
        {402, typeid(atoms::MonophonicNoteVoiceAtom), "engine::MonophonicNoteVoiceAtomProcessor"},
        {373, typeid(atoms::MonophonicMidiVoiceAtom), "engine::MonophonicMidiVoiceProcessor"},
        {411, typeid(atoms::RangedMonophonicVoiceAtom), "engine::RangedMonophonicVoiceAtomProcessor"},
        {1236, typeid(atoms::NoteGeneratorAtom), "engine::NoteGeneratorAtomProcessor"},
        {1146, typeid(atoms::NoteTriggerAtom), "engine::NoteTriggerAtomProcessor"},
        {407, typeid(atoms::NoteRangeFilterAtom), "engine::NoteRangeFilterAtomProcessor"},
        {1345, typeid(atoms::NoteMuteAtom), "engine::NoteMuteAtomProcessor"},
        {771, typeid(atoms::MidiParameterExtractAtom), "engine::MidiParameterExtractAtomProcessor"},
        {322, typeid(atoms::PitchBendInputAtom), "engine::PitchBendInputProcessor"},
        // Pitch and samples.
        {412, typeid(atoms::VibratoDelaytimeModulationAtom),
         "engine::VibratoDelaytimeModulationAtomProcessor"},
        {1159, typeid(atoms::DiatonicNoteTransposeAtom), "engine::DiatonicNoteTransposeAtomProcessor"},
        {1153, typeid(atoms::PitchClassMappingAtom), "engine::PitchClassMappingAtomProcessor"},
        {1158, typeid(atoms::NotePitchAtom), "engine::NotePitchAtomProcessor"},
        {438, typeid(atoms::SampleReferenceAtom), "kvl::mirror::SampleReferenceAtomProcessor", false},
        {302, typeid(atoms::SampleDataAtom), "kvl::mirror::SampleDataProcessor"},
        {315, typeid(atoms::SampleRecorderAtom), "kvl::mirror::SampleRecorderProcessor"},
        {330, typeid(atoms::SamplePlayerAtom), "kvl::mirror::SamplePlayerProcessor"},
        {296, typeid(atoms::MediaSamplerateAtom), "kvl::mirror::MediaSamplerateProcessor"},
        {329, typeid(atoms::MediaLengthAtom), "kvl::mirror::MediaLengthProcessor"},
    };
    olvest::core::Model& model = engineModel();
    // An instance of the class, checked to be of `type`; null where the class makes none.
    const auto instanceOf = [&](std::int32_t classId, const std::type_info& type) {
        // An id unknown to the model gives a null definition, which the next line turns into a
        // null object instead of calling through it.
        olvest::core::ClassDefinition* definition = model.findClassById(classId);
        SmartPtr<olvest::core::ModelObject> object = definition ? definition->createInstance() : nullptr;
        EXPECT_NE(object, nullptr);
        // Guards both dereferences in the message and the comparison: an object can exist only if
        // its definition was found, so definition is not null in here either.
        if (object) {
            // typeid on the dereferenced object gives its dynamic type, and the match is exact. An
            // instance of a subclass fails here, though it would pass a dynamic_cast.
            EXPECT_EQ(typeid(*object), type) << definition->getQualifiedName().toUtf8();
        }
        return object;
    };
    for (const Row& row : rows) {
        // Adds the class id to the failures reported in this pass of the loop. The ids are the one
        // thing that tells the rows apart in the output when no instance could be made.
        SCOPED_TRACE(row.classId);
        SmartPtr<olvest::core::ModelObject> object = instanceOf(row.classId, row.type);
        // A dynamic_cast of null gives null, so the ASSERT below covers a class that was not found
        // as well as one that is not an Atom. It ends the whole test, so the rows after it are
        // then not checked. The object variable keeps the instance alive while this raw pointer is
        // used.
        auto* atom = dynamic_cast<Atom*>(object.get());
        ASSERT_NE(atom, nullptr);
        const engine::ProcessorCreator* creator = atom->getProcessorCreator();
        // A row without a processor expects the creator itself to be null, not a creator that
        // makes nothing. The continue is needed because the checks below dereference the creator.
        if (!row.processor) {
            EXPECT_EQ(creator, nullptr);
            continue;
        }
        ASSERT_NE(creator, nullptr);
        // The expected name is wrapped in a String so that the text is compared, not the address
        // of the literal.
        EXPECT_EQ(creator->typeName(), base::core::String(row.processor));
        EXPECT_EQ(atom->supportsVoices(), row.perVoice);
    }

    // The components and plain objects: the panel components share the panel-only engine class.
    struct ObjectRow
    {
        std::int32_t classId;
        const std::type_info& type;
        // Checked in both directions: the five rows that leave it out expect an object that does
        // not derive from PanelOnlyComponent, and the nine that set it expect one that does.
        bool panelOnly = false;
    };
    const ObjectRow objects[] = {
        {1437, typeid(atoms::ProcessingDelayPlaceholderComponent)},
        {1438, typeid(atoms::UserConfigurableProcessingDelayPlaceholderComponent)},
        {529, typeid(atoms::SamplerResourceComponent)},
        {1538, typeid(atoms::SamplerResourcePreviewSession)},
        {1175, typeid(atoms::ComponentWidgetStateLink)},
        {1186, typeid(atoms::PerDisplayValueComponent), true},
        {374, typeid(atoms::LabelComponent), true},
        {584, typeid(atoms::SvgImageComponent), true},
        {554, typeid(atoms::ReverbDisplayComponent), true},
        {1173, typeid(atoms::VisibilityStateLinkerComponent), true},
        {1172, typeid(atoms::EnabledStateLinkerComponent), true},
        {1187, typeid(atoms::BooleanPerDisplayValueComponent), true},
        {552, typeid(atoms::EqDisplayComponent), true},
        {553, typeid(atoms::XyDisplayComponent), true},
    };
    for (const ObjectRow& row : objects) {
        SCOPED_TRACE(row.classId);
        SmartPtr<olvest::core::ModelObject> object = instanceOf(row.classId, row.type);
        // With a null object the cast gives null, so a row that is not panel-only passes this
        // line. The missing object has by then been reported by instanceOf.
        EXPECT_EQ(dynamic_cast<atoms::PanelOnlyComponent*>(object.get()) != nullptr, row.panelOnly);
    }

    // The bases stay abstract, the hand-written one of the low and high cut included.
    for (const std::int32_t abstractId :
         {362, 601, 346, 690, 323, 1183, 1184, 403, 334, 408, 328, 551, 1174}) {
        // The abstract classes are looked up but not instantiated. The ASSERT on the definition
        // stands first because isAbstract is called through it.
        olvest::core::ClassDefinition* definition = model.findClassById(abstractId);
        ASSERT_NE(definition, nullptr);
        EXPECT_TRUE(definition->isAbstract()) << abstractId;
    }
}

// The module written in the compact encoding and read back, as a document arrives.
SmartPtr<kvl::core::DeviceContents> readBack(kvl::core::DeviceContents& module)
{
    // Declared first so that it outlives both streams, which are built on it. The input is made
    // only after writeObject has filled it.
    std::vector<std::uint8_t> bytes;
    olvest::core::CompactBinaryObjectOutput output(
        SmartPtr<base::core::OutputStream>(new base::core::VectorOutputStream(bytes)));
    // The module is passed by plain pointer and stays with the caller, which may go on using or
    // emptying it; the result of this function is a separate object.
    olvest::core::writeObject(&module, output, olvest::core::defaultWriteOptions());
    olvest::core::Model& model = engineModel();
    const olvest::core::ReadOptions& options = olvest::core::defaultReadOptions();
    olvest::core::CompactBinaryObjectInput input(
        SmartPtr<base::core::InputStream>(new base::core::VectorInputStream(bytes)),
        SmartPtr<olvest::core::Model>(&model), SmartPtr<const olvest::core::ReadOptions>(&options));
    // The expected class given to the reader is the general object class, so reading does not
    // insist on a module here. The cast on the return line does that.
    SmartPtr<olvest::core::ModelObject> read =
        olvest::core::readObject(input, model, model.getCoreModule()->getObjectClass(), options);
    // A result that is null or of another class comes back as a null pointer, which both callers
    // check before they use it. The reference count sits in the object, so the returned pointer
    // keeps the module alive when read goes out of scope.
    return SmartPtr<kvl::core::DeviceContents>(dynamic_cast<kvl::core::DeviceContents*>(read.get()));
}

// Ports for the atoms of a test, kept until its end.
struct Ports
{
    // Callers pass on the plain pointer of a temporary, as in insertInPort(ports.audio().get(),
    // i). The copy stored here keeps the port alive after that statement, whatever the atom does
    // with the pointer.
    SmartPtr<kvl::core::Port> keep(SmartPtr<kvl::core::Port> port)
    {
        held.push_back(port);
        return port;
    }
    SmartPtr<kvl::core::Port> audio()
    {
        auto port = kvl::core::AudioPort::newInstance();
        // Done before the port is handed out, so the atom that receives it sees the channel count
        // from the start.
        port->applyChannelCount(&ChannelCount::values[mono]);
        return keep(port);
    }
    // It only grows. The tests declare their Ports ahead of the bench and the atoms, and since
    // locals are destroyed in reverse order, the ports go last, after whatever may still point to
    // them.
    std::vector<SmartPtr<kvl::core::Port>> held;
};

// The atoms whose processor is one of the engine's own build it from their ports.
TEST(CommonAtomClasses, AtomsOfEngineProcessorsBuildThemFromTheirPorts)
{
    Ports ports;
    HookBench bench;
    // Set before an atom is asked for its node, so the processors are built under this format.
    bench.context.setFormat({44100, 64});
    using PortMaker = std::function<SmartPtr<kvl::core::Port>()>;
    // The table stores functions that make ports, not ports, so a maker listed twice gives two
    // separate ports. The lambdas refer to the local Ports object, which holds what they make
    // until the test ends.
    const PortMaker signal = [&] { return ports.audio(); };
    const PortMaker boolean = [&] { return ports.keep(kvl::core::BooleanPort::newInstance()); };
    const PortMaker integer = [&] { return ports.keep(kvl::core::IntegerPort::newInstance()); };
    const PortMaker biquad = [&] { return ports.keep(kvl::core::BiquadPort::newInstance()); };
    struct Row
    {
        SmartPtr<Atom> atom;
        std::vector<PortMaker> inputs;
        PortMaker output;
    };
    // The inputs are listed in port order and their kinds matter as well as their number: the
    // biquad filter, for one, takes a signal, then coefficients, then a boolean. The vector of
    // eight copies one maker eight times, and the loop calls each copy, so the multimode filter
    // gets eight distinct ports.
    Row rows[] = {
        {bench.make<atoms::LossyIntegratorAtom>(), {signal}, signal},
        {bench.make<atoms::AudioSwitcherAtom>(), {signal, signal, boolean}, signal},
        {bench.make<atoms::AmpAndPanAtom>(), {signal, signal, signal, integer}, signal},
        {bench.make<atoms::BoolAndAtom>(), {boolean, boolean}, boolean},
        {bench.make<atoms::BoolOrAtom>(), {boolean, boolean}, boolean},
        {bench.make<atoms::BiquadFilterAtom>(), {signal, biquad, boolean}, signal},
        {bench.make<atoms::MultimodeFilterAtom>(), std::vector<PortMaker>(8, signal), signal},
        {bench.make<atoms::MoogLpfAtom>(), {signal, signal, signal}, signal},
    };
    for (Row& row : rows) {
        // The name the creator announces is kept to be compared with the type of the processor
        // that is really built. The test above checks the announced name alone.
        const base::core::String name = row.atom->getProcessorCreator()->typeName();
        SCOPED_TRACE(name.toUtf8());
        // Counts up while the inputs go in and then serves as the expected number of input ports:
        // 1 for the integrator, 4 for the amp and pan atom, 8 for the multimode filter.
        std::int32_t index = 0;
        for (const PortMaker& input : row.inputs)
            row.atom->insertInPort(input().get(), index++);
        row.atom->insertOutPort(row.output().get(), 0);
        // Asked for after the ports are in place, because the processor is built from them. No
        // commit comes in between, so the node is expected to have its processor as soon as it
        // exists.
        auto& node = static_cast<AbstractAtomNode&>(*row.atom->getEngineNode());
        ASSERT_EQ(node.processorCount(), 1);
        // typeid gives the dynamic type of the processor behind the base reference. Its raw name
        // depends on the compiler, so it is demangled before it is compared with the creator's
        // plain one.
        EXPECT_EQ(engine::demangledTypeName(typeid(*node.processor(0))), name);
        EXPECT_EQ(node.processor(0)->inportCount(), index);
        EXPECT_NE(node.getOutport(0), nullptr);
    }
}

// The five rows of an operator matrix as posted: 0 where the matrix has no element.
std::vector<Row> matrixRows(const atoms::PhasemodOscillatorBankAtom& bank, const std::vector<float>& elements)
{
    // Five messages come back whatever the size of the input. For the seven-element matrix of the
    // test below, row 0 is -1, -0.75, -0.5, -0.25, row 1 is 0, 0.25, 0.5 and then a filled-in 0,
    // and rows 2 to 4 are zeros. Elements past the twentieth would be ignored.
    std::vector<Row> rows;
    for (std::int32_t row = 0; row < 5; ++row) {
        // The row number leads the message, followed by the four elements. The braces matter: they
        // make a vector of one argument, while parentheses would take the row as a size.
        std::vector<Argument> arguments{row};
        for (std::int32_t column = 0; column < 4; ++column) {
            // The matrix is stored row by row, four to a row, so row 2, column 1 is element 9.
            const auto i = static_cast<std::size_t>(row * 4 + column);
            // The size is tested before the element is read, which is what lets short and empty
            // matrices through. The 0.0f keeps the filler a float like the elements beside it.
            arguments.emplace_back(i < elements.size() ? elements[i] : 0.0f);
        }
        // The five messages share command number 0 and differ in their first argument, so the row
        // number is what tells the receiver where the elements belong.
        rows.push_back(HookBench::message(bank, 0, arguments));
    }
    return rows;
}

// Each case names a setter call and the messages it is expected to post. The messages are worked
// out while the table is built; the calls are lambdas that run later, inside
// expectEachAppliedTwice. The cases share their atoms, so a value set by one case is still there
// when the next one on the same atom starts.
TEST(CommonAtomClasses, EachHookPostsItsCommandsAppliedTwice)
{
    HookBench bench;
    auto mix = bench.make<atoms::MixAtom>();
    auto svf = bench.make<atoms::SvfFilterAtom>();
    auto intToAudio = bench.make<atoms::IntToAudioAtom>();
    namespace int_to_audio = atoms::line::int_to_audio_atom::message;
    auto integer = bench.make<atoms::ConstantIntegerValueAtom>();
    auto add = bench.make<atoms::ConstantAddAtom>();
    auto boolean = bench.make<atoms::ConstantBooleanValueAtom>();
    auto sine = bench.make<atoms::SineOscillatorAtom>();
    auto mute = bench.make<atoms::MuteAtom>();
    auto lowCut = bench.make<atoms::LowCutAtom>();
    auto highCut = bench.make<atoms::HighCutAtom>();
    auto lfo = bench.make<atoms::LfoAtom>();
    auto resonator = bench.make<atoms::SineResonatorAtom>();
    auto bank = bench.make<atoms::PhasemodOscillatorBankAtom>();
    auto compare = bench.make<atoms::CompareAtom>();
    auto domains = bench.make<atoms::DomainConverterAtom>();
    // The list needs its type spelled out because the atoms are of different classes and meet only
    // in their base. The fifteen atoms get their nodes before the table is built, since its
    // messages are made from the atoms.
    for (kvl::core::EngineObject* atom : std::initializer_list<kvl::core::EngineObject*>{
             mix.get(), svf.get(), intToAudio.get(), integer.get(), add.get(), boolean.get(), sine.get(),
             mute.get(), lowCut.get(), highCut.get(), lfo.get(), resonator.get(), bank.get(), compare.get(),
             domains.get()})
        bench.giveNode(*atom);

    // The elements run from -1 to 3.75 in steps of 0.25. They all differ, so a swapped row or
    // column would show, and they are exact in a float, so they can be compared without a
    // tolerance.
    std::vector<float> matrix(20);
    for (std::size_t i = 0; i < matrix.size(); ++i)
        matrix[i] = 0.25f * float(i) - 1;
    // Seven elements end inside the second row, so this case covers a row that is partly filled as
    // well as rows that are missing altogether.
    const std::vector<float> shortMatrix(matrix.begin(), matrix.begin() + 7);
    // Turns decibels into an amplitude factor, ten to the power of a twentieth of the decibels, so
    // 6 dB gives about 1.995. The power is taken in double and rounded to float once, at the end.
    const auto gain = [](double decibels) { return float(std::pow(10.0, decibels * 0.05)); };
    using Rows = std::vector<Row>;
    // A pointer to a static function, kept as a short name for the table. The braces in its last
    // argument turn into the argument list of the message.
    const auto message = &HookBench::message;

    // The number after the atom selects one of its commands: for the filter, 1 carries the
    // nonlinearity and 2 the clip level. Enumerated settings are posted as their position in the
    // values table, so values[3] of Comparison is expected as 3. Clip levels are set in decibels
    // and posted as factors. The int-to-audio cases also fill a fourth member, with the same
    // message again; the others leave it at its default.
    const HookCase cases[] = {
        {"mix_mode equal_power",
         [&] { mix->applyMixMode(&atoms::MixMode::values[1]); },
         {message(*mix, 0, {1})}},
        {"clip_level 6", [&] { svf->applyClipLevel(6.0); }, {message(*svf, 2, {gain(6)})}},
        {"clip_level 36", [&] { svf->applyClipLevel(36.0); }, {message(*svf, 2, {gain(36)})}},
        {"clip_level -36", [&] { svf->applyClipLevel(-36.0); }, {message(*svf, 2, {gain(-36)})}},
        {"nonlinearity tanh",
         [&] { svf->applyNonlinearity(&atoms::SvfFilterNonlinearity::values[2]); },
         {message(*svf, 1, {2})}},
        {"multiplier 1.5",
         [&] { intToAudio->applyMultiplier(1.5); },
         {message(*intToAudio, int_to_audio::multiplier, {1.5})},
         Rows{message(*intToAudio, int_to_audio::multiplier, {1.5})}},
        {"offset -0.25",
         [&] { intToAudio->applyOffset(-0.25); },
         {message(*intToAudio, int_to_audio::offset, {-0.25})},
         Rows{message(*intToAudio, int_to_audio::offset, {-0.25})}},
        {"smoothing true",
         [&] { intToAudio->applySmoothing(true); },
         {message(*intToAudio, int_to_audio::smoothing, {true})},
         Rows{message(*intToAudio, int_to_audio::smoothing, {true})}},
        {"integer constant 1000", [&] { integer->applyConstantValue(1000); }, {message(*integer, 0, {1000})}},
        {"constant 0.5", [&] { add->applyConstantValue(0.5); }, {message(*add, 0, {0.5})}},
        {"boolean constant", [&] { boolean->applyConstantValue(true); }, {message(*boolean, 0, {true})}},
        {"high_quality", [&] { sine->applyHighQuality(true); }, {message(*sine, 0, {true})}},
        {"invert", [&] { mute->applyInvert(true); }, {message(*mute, 0, {true})}},
        {"low cut pole_count 3", [&] { lowCut->applyPoleCount(3); }, {message(*lowCut, 0, {3})}},
        {"high cut pole_count 4", [&] { highCut->applyPoleCount(4); }, {message(*highCut, 0, {4})}},
        {"bipolar false", [&] { lfo->applyBipolar(false); }, {message(*lfo, 0, {false})}},
        {"alignment delay", [&] { lfo->applyTransportTimeAlignmentDelay(-500); }, {message(*lfo, 1, {-500})}},
        {"exponential pitch",
         [&] { resonator->applyIsFreqExponentialPitch(true); },
         {message(*resonator, 0, {true})}},
        {"operator_matrix of 20", [&] { bank->applyOperatorMatrix(matrix); }, matrixRows(*bank, matrix)},
        {"operator_matrix of 7", [&] { bank->applyOperatorMatrix(shortMatrix); },
         matrixRows(*bank, shortMatrix)},
        {"operator_matrix empty", [&] { bank->applyOperatorMatrix({}); }, matrixRows(*bank, {})},
        {"comparison greater_than_or_equal",
         [&] { compare->applyComparison(&atoms::Comparison::values[3]); },
         {message(*compare, 0, {3})}},
        {"destination decibel",
         [&] { domains->applyDestinationDomain(&kvl::core::NumericDomain::values[1]); },
         {message(*domains, 1, {1})}},
        {"source pitch",
         [&] { domains->applySourceDomain(&kvl::core::NumericDomain::values[2]); },
         {message(*domains, 0, {2})}},
    };
    // The getters below read what the last case on each atom left behind, so they have to come
    // after this call.
    expectEachAppliedTwice(bench, cases);
    // The gains against their decibels, and what the hooks stored.
    EXPECT_NEAR(gain(6), 1.99526, 1e-5);
    // The expected clip levels in the table come from the gain lambda itself, so these literals
    // check it independently. The tolerance grows with the value, as the literals are rounded to
    // six digits: 63.09573 differs from 63.0957 by about 3e-5.
    EXPECT_NEAR(gain(36), 63.0957, 1e-4);
    EXPECT_NEAR(gain(-36), 0.0158489, 1e-7);
    EXPECT_EQ(integer->getConstantValue(), 1000) << "survives the 16-bit field";
    EXPECT_EQ(lowCut->getPoleCount(), 3);
    // The empty matrix was the last of the three applied. It is stored as empty, not as twenty
    // zeros, although five rows of zeros were posted for it.
    EXPECT_TRUE(bank->getOperatorMatrix().empty());
    // The setting is kept as a pointer to the shared table entry, so comparing addresses is
    // enough.
    EXPECT_EQ(domains->getDestinationDomain(), &kvl::core::NumericDomain::values[1]);
    // 1.5 has an exact binary form, so the stored value must come back unchanged and no tolerance
    // is needed.
    EXPECT_EQ(intToAudio->getMultiplier(), 1.5);
}

// A generic module of four voices holding atoms without processors next to one with a processor,
// written and read back as a document: it loads, its idle atoms' nodes stay idle through a change
// of their processor set, and the integrator runs one processor per voice.
TEST(CommonAtomClasses, ADocumentOfAtomsWithoutProcessorsLoadsAndIdles)
{
    Ports ports;
    HookBench bench;
    // One round of exchange with the engine. The commit goes first, so that whatever it queues for
    // the model side is run in the same round.
    const auto runSlice = [&] {
        bench.commit();
        bench.queue.runModelActions();
    };
    // The result is not used. The call stands ahead of the first newInstance so that the model is
    // set up before objects are made from it directly, without the bench.
    engineModel();
    auto module = kvl::core::DeviceContents::newInstance();
    // This is where the four processors expected of a working atom further down come from.
    module->applyPolyphony(4);
    std::int32_t index = 0;
    // Adds one atom with its audio ports and its editor state. The atom and its state must share a
    // position, so the index is raised only in the last statement: the compare atom and its state
    // both go in at 2.
    const auto insert = [&](const SmartPtr<Atom>& atom, std::int32_t inputs) {
        for (std::int32_t i = 0; i < inputs; ++i)
            atom->insertInPort(ports.audio().get(), i);
        atom->insertOutPort(ports.audio().get(), 0);
        module->insertChildComponent(atom.get(), index);
        auto state = kvl::core::ComponentEditorState::newInstance();
        // Without this setting on its editor state an atom is not known to be polyphonic here, and
        // the loop below expects both a polyphonic node and, for a working atom, one processor per
        // voice.
        state->applyMonophonic(false);
        module->insertChildComponentEditorState(state.get(), index++);
    };
    // The order is relied on after reading back, where the pulse oscillator is looked for at
    // position 1.
    insert(atoms::MixAtom::newInstance(), 2);
    insert(atoms::PulseOscillatorAtom::newInstance(), 1);
    insert(atoms::CompareAtom::newInstance(), 2);
    insert(atoms::LossyIntegratorAtom::newInstance(), 1);

    // The module is written before it has an engine context, so what is read back has to get its
    // nodes from scratch.
    auto read = readBack(*module);
    // The original has served its purpose, and from here on the copy alone is tested. Clearing
    // stands before the ASSERT, so it is done even when reading fails.
    module->clearChildComponents();
    ASSERT_NE(read, nullptr);
    // Set before the children are asked for their nodes, which belong to this context.
    read->setEngineContext(&bench.context);
    // Plain pointers into the module that was read, which owns the atoms. They are valid until its
    // children are cleared at the end of the test.
    std::vector<Atom*> children;
    for (std::int32_t i = 0; i < read->childComponentsCount(); ++i)
        children.push_back(dynamic_cast<Atom*>(read->childComponentAt(i)));
    // Stops the test before position 1 is read from a list that is too short.
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(typeid(*children[1]), typeid(atoms::PulseOscillatorAtom));

    for (Atom* atom : children) {
        // The node is fetched before the oversampling changes, so the change reaches a node that
        // already exists and has to rebuild its processors.
        auto& node = static_cast<AbstractAtomNode&>(*atom->getEngineNode());
        atom->applyOversampling(&kvl::core::Oversampling::values[1]);
        runSlice();
        // Decided from the atom itself instead of a list of classes. By the table of the first
        // test the pulse oscillator is the idle one of the four, while the mix, compare and
        // integrator atoms must each show four processors.
        const bool idle = atom->getProcessorCreator() == nullptr;
        SCOPED_TRACE(typeid(*atom).name());
        EXPECT_EQ(node.processorCount(), idle ? 0 : 4);
        // An atom with a processor may switch itself off on unconnected inputs; an idle one is off.
        if (idle) {
            EXPECT_FALSE(node.isEnabled());
        }
        EXPECT_TRUE(node.isPolyphonic());
        // Entry 1 of the oversampling table corresponds to a rate shift of 1. The node has to take
        // it over even if it has no processor to pass it to.
        EXPECT_EQ(node.rateShift(), 1);
    }
    // Lets the atoms go while the bench still exists, and the round after it carries their removal
    // through. The pointers in children must not be used from here on.
    read->clearChildComponents();
    runSlice();
}

// Covers the link in three situations: set on the original, rebuilt in a copy, and broken by
// deletion. Deletion is tried on a writer without a node, on a reader, and on a writer with a
// node, since the moment of deletion differs between them.
TEST(CommonAtomClasses, AReaderHoldsItsWriterWeaklyAndNullOnceTheWriterIsDeleted)
{
    HookBench bench;
    const auto runSlice = [&] {
        bench.commit();
        bench.queue.runModelActions();
    };
    engineModel();
    auto module = kvl::core::DeviceContents::newInstance();
    module->applyPolyphony(1);
    module->setEngineContext(&bench.context);
    // The writer and the readers are held by these locals and by the module. To delete one, both
    // have to let go, which is why the end of the test clears a local and removes a child.
    auto writer = atoms::BufferWriterAtom::newInstance();
    auto first = atoms::BufferReaderAtom::newInstance();
    auto second = atoms::BufferReaderAtom::newInstance();
    // The positions matter below: the copies are searched for their writer at 0 and their first
    // reader at 1.
    module->insertChildComponent(writer.get(), 0);
    module->insertChildComponent(first.get(), 1);
    module->insertChildComponent(second.get(), 2);

    // A writer from the application is stored, without a reference.
    const auto* definition = static_cast<atoms::BufferReaderAtomClass*>(first->getDefinition());
    // Taken after the module has its reference and before the links are made, so a difference
    // found later could come only from the links.
    const std::int32_t references = writer->referenceCount();
    definition->buffer->setTargetThroughObject(first.get(), writer.get());
    definition->buffer->setTargetThroughObject(second.get(), writer.get());
    EXPECT_EQ(first->getBuffer(), writer.get());
    EXPECT_EQ(writer->referenceCount(), references);
    // The readers are listed in the order in which they were linked. The parentheses keep the
    // comma inside the braces from being read as one between macro arguments.
    EXPECT_EQ(writer->readers(), (std::vector<atoms::BufferReaderAtom*>{first.get(), second.get()}));

    // A document read and a copy link their readers to their own writer; deleting that writer
    // empties them and leaves the original alone.
    const std::function<SmartPtr<kvl::core::DeviceContents>()> sources[] = {
        [&] { return readBack(*module); },
        [&] {
            // The clone is returned as a general object and cast back to a module. The pointer
            // returned from the lambda holds its own reference, so the copy survives when this
            // local goes.
            SmartPtr<olvest::core::ModelObject> copy =
                olvest::core::CloneInformation::cloneObject(module.get());
            return SmartPtr<kvl::core::DeviceContents>(dynamic_cast<kvl::core::DeviceContents*>(copy.get()));
        },
    };
    // The functions run inside the loop, so each pass makes a fresh copy from the unchanged
    // original and drops it at the end.
    for (const auto& source : sources) {
        SmartPtr<kvl::core::DeviceContents> other = source();
        ASSERT_NE(other, nullptr);
        auto* otherWriter = dynamic_cast<atoms::BufferWriterAtom*>(other->childComponentAt(0));
        auto* otherReader = dynamic_cast<atoms::BufferReaderAtom*>(other->childComponentAt(1));
        ASSERT_NE(otherWriter, nullptr);
        ASSERT_NE(otherReader, nullptr);
        // If the copied reader pointed back at the original writer, the two modules would be tied
        // together; this and the next line rule that out.
        EXPECT_NE(otherWriter, writer.get());
        EXPECT_EQ(otherReader->getBuffer(), otherWriter);
        EXPECT_EQ(otherWriter->readers().size(), 2u);
        // The module holds the last reference to this writer, so removing it deletes it and
        // otherWriter must not be used afterwards. The test asked for no node on this copy, and
        // the link is expected to be empty straight away, without a commit.
        other->removeChildComponent(otherWriter, 0);
        EXPECT_EQ(otherReader->getBuffer(), nullptr);
    }
    // Still the two original readers: neither the copied readers nor the deleted writers left a
    // trace in this list.
    EXPECT_EQ(writer->readers().size(), 2u);

    // A reader that goes first leaves the writer. The writer, whose node the audio side holds, is
    // let go next: the other reader is emptied at once, and the writer deleted once its node is
    // back.
    module->removeChildComponent(second.get(), 2);
    // The last reference to this reader. It is cleared after the removal, which still needed the
    // pointer, and the reader's end is what takes it out of the writer's list.
    second = nullptr;
    EXPECT_EQ(writer->readers(), (std::vector<atoms::BufferReaderAtom*>{first.get()}));
    // Called for its effect, to give the writer a node. Without it the writer would be deleted at
    // once, like the ones in the copies, and the delayed case would go untested.
    writer->getEngineNode();
    // Cleared before the removal, so that the module's reference is the last one. That is why the
    // next line finds the writer by position instead of through this variable.
    writer = nullptr;
    module->removeChildComponent(module->childComponentAt(0), 0);
    // Checked before the round as well as after it. The link must be empty from the moment the
    // writer is let go, and the later deletion must leave it so.
    EXPECT_EQ(first->getBuffer(), nullptr);
    runSlice();
    EXPECT_EQ(first->getBuffer(), nullptr);
    module->clearChildComponents();
}

// Readers are rebuilt with their writer, so they always read the buffer its current processor
// writes; without a writer they read nothing.
TEST(CommonAtomClasses, ReadersFollowTheirWritersBuffer)
{
    Ports ports;
    HookBench bench;
    // The sample rate of 48000 enters the expected buffer sizes below.
    bench.context.setFormat({48000, 64});
    engineModel();
    auto module = kvl::core::DeviceContents::newInstance();
    // One voice, so writer and reader have one processor each and processor(0) is the one to look
    // at.
    module->applyPolyphony(1);
    module->setEngineContext(&bench.context);
    auto writer = atoms::BufferWriterAtom::newInstance();
    auto reader = atoms::BufferReaderAtom::newInstance();
    // Together with the sample rate this gives the capacity checked below. It is set before the
    // node is made, so the first buffer already has the full size.
    writer->applyBufferLength(1.0);
    writer->insertInPort(ports.audio().get(), 0);
    reader->insertInPort(ports.audio().get(), 0);
    reader->insertOutPort(ports.audio().get(), 0);
    module->insertChildComponent(writer.get(), 0);
    module->insertChildComponent(reader.get(), 1);
    auto& writerNode = static_cast<AbstractAtomNode&>(*writer->getEngineNode());
    // The writer's node exists when the link is made and the reader's does not, so the reader's
    // node finds its writer in place when it is created.
    reader->setBuffer(writer.get());
    auto& readerNode = static_cast<AbstractAtomNode&>(*reader->getEngineNode());
    // Fetches the processor anew on each call, because a rebuild replaces it and a kept pointer
    // would then be stale. The cast is unchecked, so the node passed in must be a writer's and
    // have a processor.
    const auto bufferOf = [](AbstractAtomNode& node) {
        return static_cast<engine::BufferWriterAtomProcessor*>(node.processor(0))->buffer().get();
    };
    // The counterpart for a reader's node. It returns the buffer the reader's processor uses,
    // which is null when there is no writer.
    const auto readOf = [](AbstractAtomNode& node) {
        return static_cast<engine::BufferReaderAtomProcessor*>(node.processor(0))->buffer();
    };
    bench.commit();
    ASSERT_EQ(writerNode.processorCount(), 1);
    ASSERT_EQ(readerNode.processorCount(), 1);
    // The addresses are compared: the reader has to use the very buffer the writer fills, not one
    // of equal size.
    EXPECT_EQ(readOf(readerNode), bufferOf(writerNode));
    // The length of 1.0 at 48000 samples per second takes 48000 samples, and 65536 is the next
    // power of two above that.
    EXPECT_EQ(bufferOf(writerNode)->capacity(), 65536);

    // Only the writer is changed. At twice the rate it needs 96000 samples, which no longer fit
    // into 65536, so it must get a new buffer of 131072, and the reader has to move to that one
    // without being touched itself.
    writer->applyOversampling(&kvl::core::Oversampling::values[1]);
    bench.commit();
    EXPECT_EQ(bufferOf(writerNode)->capacity(), 131072);
    EXPECT_EQ(readOf(readerNode), bufferOf(writerNode));

    writer = nullptr;
    // The local was cleared first, so this drops the last reference to the writer. writerNode must
    // not be used from here on; the checks below look at the reader's node alone.
    module->removeChildComponent(module->childComponentAt(0), 0);
    bench.commit();
    bench.queue.runModelActions();
    EXPECT_EQ(reader->getBuffer(), nullptr);
    // The reader's processor is still there, but it must have let go of the old buffer. The next
    // line expects it to have no process function either, so it is not run without one.
    EXPECT_EQ(readOf(readerNode), nullptr);
    EXPECT_TRUE(readerNode.processor(0)->getProcessFunction().isNone());
    module->clearChildComponents();
    bench.commit();
}

// A gain computer's node owns its helper's node, which hands should-be-updated and the offset on
// to the processors; a gain computer without a helper gets a node without one.
TEST(CommonAtomClasses, GainComputersPublishThroughTheirHelper)
{
    Ports ports;
    HookBench bench;
    // The bench makes the atom, while the helper is made directly and attached by hand, as it is
    // the part under test.
    auto atom = bench.make<atoms::DynamicsGainComputerAtom>();
    auto helper = kvl::core::EngineSharedMemoryHelper::newInstance();
    // The offset and the flag are set before the helper is attached and before the node exists, so
    // the first checks show that the starting values arrive, not just later changes.
    helper->applyOffsetIntoSharedMemory(64);
    helper->applyShouldBeUpdatedByEngine(true);
    atom->setEngineAnalysisHelper(helper.get());
    for (std::int32_t i = 0; i < 7; ++i)
        atom->insertInPort(ports.audio().get(), i);
    atom->insertOutPort(ports.audio().get(), 0);
    // A dynamic_cast, so that a node of another class stops the test at the ASSERT instead of
    // being misread.
    auto* node = dynamic_cast<kvl::mirror::TransferFunctionAtomNode*>(atom->getEngineNode());
    ASSERT_NE(node, nullptr);
    bench.commit();
    ASSERT_NE(node->helperNode(), nullptr);
    ASSERT_EQ(node->processorCount(), 1);
    // The pointer is kept across the second commit. The new values are expected to reach this same
    // processor, not a rebuilt one.
    const auto* processor = static_cast<engine::DynamicsGainComputerAtomProcessor*>(node->processor(0));
    EXPECT_TRUE(processor->publishing());
    EXPECT_EQ(processor->recordOffset(), 64);
    // Both values change within one commit. The offset must reach 128 even though the flag that
    // goes with it is switched off.
    helper->applyOffsetIntoSharedMemory(128);
    helper->applyShouldBeUpdatedByEngine(false);
    bench.commit();
    EXPECT_EQ(processor->recordOffset(), 128);
    EXPECT_FALSE(processor->publishing());

    // This atom gets no ports and no commit: asking for the node is enough to see whether it has a
    // helper's node.
    auto bare = bench.make<atoms::GateGainComputerAtom>();
    auto* bareNode = dynamic_cast<kvl::mirror::TransferFunctionAtomNode*>(bare->getEngineNode());
    ASSERT_NE(bareNode, nullptr);
    EXPECT_EQ(bareNode->helperNode(), nullptr);
}

} // namespace
} // namespace model::test::atom_classes
