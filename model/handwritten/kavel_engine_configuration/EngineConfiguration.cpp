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

engine::ProcessSettings* EngineConfiguration::settingsAbove(const olvest::core::ModelObject* object) noexcept
{
    for (; object; object = object->getParent()) {
        if (const auto* configuration = dynamic_cast<const EngineConfiguration*>(object))
            return configuration->settings();
    }
    return nullptr;
}

// The four hooks that feed an engine setting write it first (when the configuration has the
// engine's settings), the value held included, then store the value as the generated hook does.
void EngineConfiguration::applyRecordingCorrectionOffset(std::int32_t value)
{
    if (settings_)
        settings_->recordingCorrectionOffset = value;
    EngineConfigurationBase::applyRecordingCorrectionOffset(value);
}

void EngineConfiguration::applyAlwaysPlayMetronomeDuringPreRoll(bool value)
{
    if (settings_)
        settings_->alwaysPlayMetronomeDuringPreRoll = value;
    EngineConfigurationBase::applyAlwaysPlayMetronomeDuringPreRoll(value);
}

void EngineConfiguration::applyShouldCheckDocumentInvariants(bool value)
{
    if (settings_)
        settings_->checkDocumentInvariants = value;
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
    base::core::assertionsEnabled = areEngineAssertionsEnabled_;
    if (!settings_)
        return;
    settings_->recordingCorrectionOffset = recordingCorrectionOffset_;
    settings_->checkDocumentInvariants = shouldCheckDocumentInvariants_;
    settings_->alwaysPlayMetronomeDuringPreRoll = alwaysPlayMetronomeDuringPreRoll_;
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
