#pragma once

#include "kavel_core/GainChangeMeterAtomBase.h"

namespace kvl::core {

// A value LED that rests at a gain of 1. Model thread.
class GainChangeMeterAtom : public GainChangeMeterAtomBase
{
public:
    using GainChangeMeterAtomBase::GainChangeMeterAtomBase;

    float restValue() const override { return 1.0f; }
};

} // namespace kvl::core
