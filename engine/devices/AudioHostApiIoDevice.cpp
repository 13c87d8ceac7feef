#include "engine/devices/AudioHostApiIoDevice.h"

namespace kvl::preferences {

AudioHostApiIoDevice::AudioHostApiIoDevice(engine::Engine& engine) : engine_(engine) {}

} // namespace kvl::preferences
