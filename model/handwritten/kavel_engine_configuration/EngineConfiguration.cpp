#include "kavel_engine_configuration/EngineConfiguration.h"

#include "engine/core/runtime/CrashDump.h"
#include "engine/core/runtime/ProcessSettings.h"

#include "base/core/Assertion.h"
#include "base/core/StandardStreams.h"

namespace kvl::engine_configuration {

// Whenever the application sends the id, the same one included: the running document client ends
// and, once it is gone, a client for a non-zero id starts (the document is read afresh).
void EngineConfiguration::applyActiveDocumentServiceId(std::int32_t value)
{
    activeDocumentServiceId_ = value;
    if (host_)
        host_->activeDocumentChanged(*this);
}

// The four hooks that feed a process-wide setting write it first, the value held included, then
// store the value as the generated hook does.
void EngineConfiguration::applyRecordingCorrectionOffset(std::int32_t value)
{
    engine::processSettings().recordingCorrectionOffset = value;
    EngineConfigurationBase::applyRecordingCorrectionOffset(value);
}

void EngineConfiguration::applyAlwaysPlayMetronomeDuringPreRoll(bool value)
{
    engine::processSettings().alwaysPlayMetronomeDuringPreRoll = value;
    EngineConfigurationBase::applyAlwaysPlayMetronomeDuringPreRoll(value);
}

void EngineConfiguration::applyShouldCheckDocumentInvariants(bool value)
{
    engine::processSettings().checkDocumentInvariants = value;
    EngineConfigurationBase::applyShouldCheckDocumentInvariants(value);
}

void EngineConfiguration::applyAreEngineAssertionsEnabled(bool value)
{
    base::core::assertionsEnabled = value;
    EngineConfigurationBase::applyAreEngineAssertionsEnabled(value);
}

void EngineConfiguration::crashEngine()
{
    base::core::standardError->writeLine("crash_engine: ending the engine as asked");
    engine::raiseAssertionFailure();
}

void EngineConfiguration::copyProcessSettings() const
{
    engine::ProcessSettings& settings = engine::processSettings();
    settings.recordingCorrectionOffset = recordingCorrectionOffset_;
    settings.checkDocumentInvariants = shouldCheckDocumentInvariants_;
    base::core::assertionsEnabled = areEngineAssertionsEnabled_;
    settings.alwaysPlayMetronomeDuringPreRoll = alwaysPlayMetronomeDuringPreRoll_;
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
