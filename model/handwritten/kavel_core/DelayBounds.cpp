/*
 * Refuses a delay that is longer, in either direction, than the engine's limit at the object's
 * sample rate. A value within the limit returns with no effect.
 */
#include "kavel_core/DelayBounds.h"

#include "kavel_core/EngineObject.h"

#include "engine/core/processors/delay/DelayLine.h"
#include "engine/mirror/EngineContext.h"

#include "base/core/StringBuilder.h"
#include "olvest/core/errors/IllegalArgumentException.h"

namespace kvl::core {

void checkDelayFrames(const EngineObject& object, const char* member, std::int32_t frames)
{
    const mirror::EngineContext* context = object.engineContext();
    const std::int32_t rate = (context ? context->format() : engine::ProcessingFormat{}).sampleRate;
    // The bound itself is allowed: at 44100 Hz it is 600 * 44100 = 26460000 frames, so 26460000
    // and -26460000 pass and 26460001 throws.
    const std::int32_t bound = engine::maxDelayFrames(rate);
    if (frames >= -bound && frames <= bound)
        return;
    base::core::StringBuilder message("Refused ");
    message << object.getDefinition()->getQualifiedName() << "." << member << " = ";
    message.appendInt(frames);
    message << ": a delay is at most ";
    message.appendInt(engine::maxDelaySeconds);
    message << " s, ";
    message.appendInt(bound);
    message << " frames at ";
    message.appendInt(rate);
    message << " Hz";
    throw olvest::core::IllegalArgumentException(message.toString());
}

} // namespace kvl::core
