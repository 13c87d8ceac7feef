/*
 * Builds trees of preference objects in memory and writes them out as one JSON text.
 * jackConfiguration makes the host interface with its device, bus and connections, then hands it
 * to configurationSelecting, which hangs it below a new configuration, numbers the objects and
 * serializes them. The tree below the interface must be complete before that call, because ids are
 * given out by walking it once and an object added later would get none.
 */
#include "programs/kavel-engine/testsupport/AudioConfiguration.h"

#include "model/tests/EngineTestModel.h"

#include "kavel_engine_configuration/DuvranaSettings.h"
#include "kavel_engine_configuration/EngineConfiguration.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"
#include "kavel_preferences/AudioIoDeviceConnection.h"
#include "kavel_preferences/AudioPreferences.h"
#include "kavel_preferences/JackAudioHostApi.h"
#include "kavel_preferences/JackAudioIoDevice.h"
#include "kavel_preferences/KavelPreferencesModule.h"
#include "kavel_preferences/Preferences.h"
#include "kavel_preferences/PreferencesAudioBusType.h"
#include "kavel_preferences/UserDefinedAudioBus.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include <initializer_list>
#include <vector>

namespace kvl::kavel_engine::testsupport {

namespace prefs = kvl::preferences;

std::string configurationSelecting(const base::core::SmartPtr<prefs::AudioHostApi>& api)
{
    // jackConfiguration makes the same call itself, since it creates objects before it gets here.
    model::test::engineModel();
    auto configuration = kvl::engine_configuration::EngineConfiguration::newInstance();
    auto duvrana = kvl::engine_configuration::DuvranaSettings::newInstance();
    auto preferences = prefs::Preferences::newInstance();
    auto audio = prefs::AudioPreferences::newInstance();
    configuration->applyActiveDocumentServiceId(7);
    const auto& configurationClass =
        kvl::engine_configuration::KavelEngineConfigurationModule::get()->engineConfigurationClass;
    configurationClass->preferences->storeTarget(configuration.get(), preferences.get());
    configurationClass->duvranaSettings->storeTarget(configuration.get(), duvrana.get());
    prefs::KavelPreferencesModule::get()->preferencesClass->audioPreferences->storeTarget(preferences.get(),
                                                                                          audio.get());
    audio->insertConfiguredAudioHostApi(api.get(), 0);
    // The qualified name runs the base class's setter, even where a derived class has one of the
    // same name. The interface is already in the configured list when it is selected.
    audio->AudioPreferencesBase::setSelectedAudioHostApi(api.get());
    // The configuration gets 1, the preferences 2, the audio preferences 3 and the interface 4. An
    // interface with one device that holds a bus and two connections, and nothing more, continues
    // with 5 for the device, 6 to 8 for its three parts and 9 for the Duvrana settings.
    std::int32_t id = 1;
    for (olvest::core::ModelObject* object : std::initializer_list<olvest::core::ModelObject*>{
             configuration.get(), preferences.get(), audio.get()})
        object->setObjectId(id++);
    // Walks the tree breadth first, with the list serving as its own queue. It grows inside the
    // loop, so the loop goes by index: an insertion can invalidate iterators.
    std::vector<olvest::core::ModelObject*> below{api.get()};
    for (std::size_t i = 0; i < below.size(); ++i) {
        below[i]->setObjectId(id++);
        std::vector<olvest::core::ModelObject*> children;
        below[i]->getChildren(children);
        below.insert(below.end(), children.begin(), children.end());
    }
    duvrana->setObjectId(id++);
    return olvest::json_io::writeObjectToText(configuration.get(), olvest::core::allPropertiesWriteOptions())
        .toUtf8();
}

void addMainOutputBus(prefs::AudioIoDevice& device)
{
    auto main = prefs::UserDefinedAudioBus::newInstance();
    main->applyName(base::core::String("Main"));
    main->applyBusType(&prefs::PreferencesAudioBusType::values[1]);
    main->applyChannelMapping({0, 1});
    device.insertUserDefinedAudioOutputBus(main.get(), 0);
    device.setCueAndPreviewDestination(main.get());
    device.setExplicitlyChosenCueAndPreviewDestination(main.get());
}

std::string jackConfiguration()
{
    model::test::engineModel();
    auto api = prefs::JackAudioHostApi::newInstance();
    auto device = prefs::JackAudioIoDevice::newInstance();
    addMainOutputBus(*device);
    // The channel is also the insertion index, so the connections go in ascending: 0 to
    // playback_1, then 1 to playback_2.
    for (std::int32_t channel : {0, 1}) {
        auto speaker = prefs::AudioIoDeviceConnection::newInstance();
        speaker->applyChannel(channel);
        speaker->applyClientName(base::core::String("system"));
        speaker->applyPortName(base::core::String(channel == 0 ? "playback_1" : "playback_2"));
        device->insertAudioOutputConnection(speaker.get(), channel);
    }
    api->setAudioDevice(device.get());
    // The schema's default, which the application sends; a new object's field starts false.
    api->applyShouldBeTransportSyncMaster(true);
    return configurationSelecting(api);
}

} // namespace kvl::kavel_engine::testsupport
