#include "kavel_engine_configuration/EngineConfiguration.h"

#include "kavel_engine_configuration/DuvranaSettings.h"

#include "engine/core/runtime/CrashDump.h"
#include "engine/core/runtime/ProcessSettings.h"

#include "base/core/StandardStreams.h"

namespace kvl::engine_configuration {

void EngineConfiguration::applyActiveDocumentServiceId(std::int32_t value)
{
    if (value == activeDocumentServiceId_)
        return;
    activeDocumentServiceId_ = value;
    if (host_)
        host_->activeDocumentChanged(*this);
}

void EngineConfiguration::applyRecordingCorrectionOffset(std::int32_t value)
{
    EngineConfigurationBase::applyRecordingCorrectionOffset(value);
    engine::processSettings().recordingCorrectionOffset = recordingCorrectionOffset_;
}

void EngineConfiguration::applyAlwaysPlayMetronomeDuringPreRoll(bool value)
{
    EngineConfigurationBase::applyAlwaysPlayMetronomeDuringPreRoll(value);
    engine::processSettings().alwaysPlayMetronomeDuringPreRoll = alwaysPlayMetronomeDuringPreRoll_;
}

void EngineConfiguration::applyShouldCheckDocumentInvariants(bool value)
{
    EngineConfigurationBase::applyShouldCheckDocumentInvariants(value);
    engine::processSettings().checkDocumentInvariants = shouldCheckDocumentInvariants_;
}

void EngineConfiguration::applyAreEngineAssertionsEnabled(bool value)
{
    EngineConfigurationBase::applyAreEngineAssertionsEnabled(value);
    engine::processSettings().engineAssertionsEnabled = areEngineAssertionsEnabled_;
}

void EngineConfiguration::crashEngine()
{
    if (!isTest_) {
        base::core::standardError->writeLine("crash_engine ignored: not a test configuration");
        return;
    }
    base::core::standardError->writeLine("crash_engine: ending the engine as asked");
    engine::raiseAssertionFailure();
}

void EngineConfiguration::copyProcessSettings() const
{
    engine::ProcessSettings& settings = engine::processSettings();
    settings.recordingCorrectionOffset = recordingCorrectionOffset_;
    settings.checkDocumentInvariants = shouldCheckDocumentInvariants_;
    settings.engineAssertionsEnabled = areEngineAssertionsEnabled_;
    settings.alwaysPlayMetronomeDuringPreRoll = alwaysPlayMetronomeDuringPreRoll_;
    if (const DuvranaSettings* duvrana = getDuvranaSettings()) {
        settings.onsetExtendMillis = duvrana->getOnsetExtendMs();
        settings.fadeMillis = duvrana->getFadeMs();
    }
}

void EngineConfiguration::shutdownEngine()
{
    if (host_)
        host_->shutdownEngine();
}

void EngineConfiguration::stopAudioDevice()
{
    if (host_)
        host_->stopAudioDevice();
}

void EngineConfiguration::hostApiFailedToLoad(preferences::AudioPreferences& preferences,
                                              const base::core::String& reason)
{
    if (host_)
        host_->hostApiFailedToLoad(preferences, reason);
    else
        preferences.hostApiFailedToLoad(reason);
}

} // namespace kvl::engine_configuration
