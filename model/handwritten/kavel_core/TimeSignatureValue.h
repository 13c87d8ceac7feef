#pragma once

#include "kavel_core/TimeSignatureValueBase.h"

namespace kvl::core {

// A time signature as its holder keeps it (the transport, a time signature event). The holder's
// engine node keeps the numerator, the denominator and the tick rate: a change of any one of them
// from the application is stored when it differs and then all three go to that node, in that
// order, also when nothing changed. Held by anything but an engine object, it posts nothing.
// Model thread only.
class TimeSignatureValue : public TimeSignatureValueBase
{
public:
    using TimeSignatureValueBase::TimeSignatureValueBase;

    void applyNumerator(std::int32_t value) override;
    void applyDenominator(std::int32_t value) override;
    void applyTickRate(std::int32_t value) override;

private:
    // The holder holds this value, so its time signature is what these fields hold.
    void postToHolder();
};

} // namespace kvl::core
