// The engine side of the engine configuration: what each hook changes in the engine, what login
// copies and what it leaves, and the document client's restart on every service id sent.
#include "EngineTestModel.h"

#include "kavel_engine_configuration/DuvranaSettings.h"
#include "kavel_engine_configuration/EngineConfiguration.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"

#include "engine/core/runtime/ProcessSettings.h"

#include "base/core/Assertion.h"
#include "base/core/Exception.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using base::core::SmartPtr;
using kvl::engine_configuration::DuvranaSettings;
using kvl::engine_configuration::EngineConfiguration;

// The values as the engine reads them: its settings and the assertions switch.
struct Settings
{
    std::int32_t recordingOffset;
    bool preRollMetronome;
    bool checkInvariants;
    bool assertions;
    double onsetExtend;
    double fade;

    static Settings now(const engine::ProcessSettings& s)
    {
        return {s.recordingCorrectionOffset, s.alwaysPlayMetronomeDuringPreRoll,
                s.checkDocumentInvariants,   base::core::assertionsEnabled,
                s.onsetExtendMillis,         s.fadeMillis};
    }
    void apply(engine::ProcessSettings& s) const
    {
        s.recordingCorrectionOffset = recordingOffset;
        s.alwaysPlayMetronomeDuringPreRoll = preRollMetronome;
        s.checkDocumentInvariants = checkInvariants;
        base::core::assertionsEnabled = assertions;
        s.onsetExtendMillis = onsetExtend;
        s.fadeMillis = fade;
    }
    bool operator==(const Settings&) const = default;
};
void PrintTo(const Settings& s, std::ostream* out)
{
    *out << "{offset " << s.recordingOffset << ", pre-roll " << s.preRollMetronome << ", invariants "
         << s.checkInvariants << ", assertions " << s.assertions << ", onset " << s.onsetExtend << ", fade "
         << s.fade << "}";
}

// The assertions switch is the process's: restored when the test ends.
struct SettingsGuard
{
    bool saved = base::core::assertionsEnabled;
    ~SettingsGuard() { base::core::assertionsEnabled = saved; }
};

// Counts the document client's restarts.
class CountingHost final : public kvl::engine_configuration::EngineConfigurationHost
{
public:
    void activeDocumentChanged(EngineConfiguration& configuration) override
    {
        ids.push_back(configuration.getActiveDocumentServiceId());
    }
    void shutdownEngine() override {}
    std::vector<std::int32_t> ids;
};

struct Configuration
{
    Configuration()
    {
        // Every member at its default, as a login response that leaves them out is read.
        for (olvest::core::ModelObject* object :
             {static_cast<olvest::core::ModelObject*>(configuration.get()),
              static_cast<olvest::core::ModelObject*>(duvrana.get())})
            for (const olvest::core::PropertyDefinition* property : object->getDefinition()->getProperties())
                property->resetToDefault(object);
        kvl::engine_configuration::KavelEngineConfigurationModule::get()
            ->engineConfigurationClass->duvranaSettings->storeTarget(configuration.get(), duvrana.get());
        configuration->setSettings(&settings);
    }
    engine::ProcessSettings settings;
    olvest::core::Model& model = model::test::engineModel();
    SmartPtr<EngineConfiguration> configuration = EngineConfiguration::newInstance();
    SmartPtr<DuvranaSettings> duvrana = DuvranaSettings::newInstance();
};

const Settings defaults{0, false, true, true, 30.0, 7.0};

// Each hook as the application's change reaches it: the setting the engine reads changes (the
// value the object holds already included); the time-stretch values stay out of the object, and
// the members the engine does not use change nothing.
TEST(EngineConfigurationHooks, EachHookSetsWhatTheEngineReads)
{
    SettingsGuard guard;
    struct Case
    {
        const char* name;
        std::function<void(Configuration&)> change;
        std::function<void(Settings&)> expected;
    };
    const Case cases[] = {
        {"recording_correction_offset -480",
         [](Configuration& c) { c.configuration->applyRecordingCorrectionOffset(-480); },
         [](Settings& s) { s.recordingOffset = -480; }},
        {"recording_correction_offset 0, the value held",
         [](Configuration& c) { c.configuration->applyRecordingCorrectionOffset(0); },
         [](Settings& s) { s.recordingOffset = 0; }},
        {"always_play_metronome_during_pre_roll",
         [](Configuration& c) { c.configuration->applyAlwaysPlayMetronomeDuringPreRoll(true); },
         [](Settings& s) { s.preRollMetronome = true; }},
        {"should_check_document_invariants false",
         [](Configuration& c) { c.configuration->applyShouldCheckDocumentInvariants(false); },
         [](Settings& s) { s.checkInvariants = false; }},
        {"are_engine_assertions_enabled false",
         [](Configuration& c) { c.configuration->applyAreEngineAssertionsEnabled(false); },
         [](Settings& s) { s.assertions = false; }},
        {"fade_ms 10", [](Configuration& c) { c.duvrana->applyFadeMs(10.0); },
         [](Settings& s) { s.fade = 10.0; }},
        {"onset_extend_ms 45", [](Configuration& c) { c.duvrana->applyOnsetExtendMs(45.0); },
         [](Settings& s) { s.onsetExtend = 45.0; }},
        {"step_ms, onset_lookahead_offset_ms, solo_subband: nothing",
         [](Configuration& c) {
             c.duvrana->applyStepMs(99.0);
             c.duvrana->applyOnsetLookaheadOffsetMs(3.0);
             c.duvrana->applySoloSubband(4);
         },
         [](Settings&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A setting that differs from the object's value shows that the hook writes it anyway.
        Settings before{12345, false, true, true, 30.0, 7.0};
        Configuration configuration;
        before.apply(configuration.settings);
        c.change(configuration);
        Settings expected = before;
        c.expected(expected);
        EXPECT_EQ(Settings::now(configuration.settings), expected);
        EXPECT_EQ(configuration.duvrana->getFadeMs(), 7.0) << "the object keeps what login read";
        EXPECT_EQ(configuration.duvrana->getOnsetExtendMs(), 30.0);
        EXPECT_EQ(configuration.duvrana->getStepMs(), 30.0);
        EXPECT_EQ(configuration.duvrana->getSoloSubband(), -1);
    }
}

// At login the four engine values are copied; the time-stretch values are not, so their settings
// keep their defaults until the application changes one.
TEST(EngineConfigurationHooks, LoginCopiesTheEngineValuesButNotTheStretchValues)
{
    SettingsGuard guard;
    Configuration c;
    defaults.apply(c.settings);
    auto& clazz = *kvl::engine_configuration::KavelEngineConfigurationModule::get()->duvranaSettingsClass;
    clazz.fadeMs->setValueRaw(c.duvrana.get(), 10.0); // as a login response would carry them
    clazz.onsetExtendMs->setValueRaw(c.duvrana.get(), 50.0);
    c.configuration->EngineConfigurationBase::applyRecordingCorrectionOffset(96);
    c.configuration->EngineConfigurationBase::applyAlwaysPlayMetronomeDuringPreRoll(true);
    c.configuration->EngineConfigurationBase::applyShouldCheckDocumentInvariants(false);
    c.configuration->EngineConfigurationBase::applyAreEngineAssertionsEnabled(false);
    c.configuration->copyProcessSettings();
    EXPECT_EQ(Settings::now(c.settings), (Settings{96, true, false, false, 30.0, 7.0}));

    c.duvrana->applyFadeMs(10.0);
    EXPECT_EQ(c.settings.fadeMillis, 10.0);
}

// With the switch off, the process's ordinary assertions are skipped; on again, they throw.
TEST(EngineConfigurationHooks, TheAssertionsSwitchTurnsTheChecksOffAndOn)
{
    SettingsGuard guard;
    Configuration c;
    const auto check = [] { BASE_ASSERT_MESSAGE(false, base::core::String("a check that fails")); };
    c.configuration->applyAreEngineAssertionsEnabled(false);
    EXPECT_NO_THROW(check());
    testing::internal::CaptureStderr();
    c.configuration->applyAreEngineAssertionsEnabled(true);
    EXPECT_THROW(check(), base::core::AssertionFailedException);
    testing::internal::GetCapturedStderr();
}

// Every id the application sends restarts the document client, the one it holds already included.
TEST(EngineConfigurationHooks, EveryDocumentServiceIdSentRestartsTheDocumentClient)
{
    Configuration c;
    CountingHost host;
    c.configuration->setHost(&host);
    for (const std::int32_t id : {7, 7, 0, 0, 9})
        c.configuration->applyActiveDocumentServiceId(id);
    EXPECT_EQ(host.ids, (std::vector<std::int32_t>{7, 7, 0, 0, 9}));
    c.configuration->setHost(nullptr);
}

} // namespace
