/*
 * Stores one part of a time signature and then sends the whole signature to the engine node of its
 * holder. The value posts nothing under its own identity: postToHolder looks up the parent with a
 * node and posts through it.
 */
#include "kavel_core/TimeSignatureValue.h"

#include "kavel_core/EngineObject.h"

#include "engine/mirror/messages/kavel_core/TimeSignatureValueLine.h"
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
    // The fields are read after the store: applying numerator 3 to a 4/4 value posts 3, then 4,
    // then the tick rate.
    line::time_signature_value::postNumerator(*holder, std::int32_t(numerator_));
    line::time_signature_value::postDenominator(*holder, std::int32_t(denominator_));
    line::time_signature_value::postTickRate(*holder, std::int32_t(tickRate_));
}

} // namespace kvl::core
