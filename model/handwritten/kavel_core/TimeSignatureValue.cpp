#include "kavel_core/TimeSignatureValue.h"

#include "kavel_core/EngineObject.h"

#include "engine/core/graph/Arguments.h"
#include "engine/mirror/EngineMessages.h"
#include "olvest/core/attributes/AttributeField.h"

namespace kvl::core {

void TimeSignatureValue::applyNumerator(std::int32_t value)
{
    olvest::core::storeIfChanged(numerator_, value);
    postToHolder();
}

void TimeSignatureValue::applyDenominator(std::int32_t value)
{
    olvest::core::storeIfChanged(denominator_, value);
    postToHolder();
}

void TimeSignatureValue::applyTickRate(std::int32_t value)
{
    olvest::core::storeIfChanged(tickRate_, value);
    postToHolder();
}

void TimeSignatureValue::postToHolder()
{
    EngineObject* holder = EngineObject::parentWithNode(*this);
    if (!holder)
        return;
    holder->postAttributeChange(messages::timeSignatureNumerator, engine::Arguments::withInt32(numerator_));
    holder->postAttributeChange(messages::timeSignatureDenominator,
                                engine::Arguments::withInt32(denominator_));
    holder->postAttributeChange(messages::timeSignatureTickRate, engine::Arguments::withInt32(tickRate_));
}

} // namespace kvl::core
