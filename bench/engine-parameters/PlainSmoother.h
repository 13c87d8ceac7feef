#pragma once

#include <cstdint>

namespace peers {

// One smoother as a plain struct: target, current, coefficient and least step.
struct Smoother
{
    float target, current, coefficient, maximumStep;
};

// `frames` frames of each of `count` smoothers into out (count x frames floats): per frame
// d = target - current, step = coefficient x d x |d|; past the least step current += step, else
// current moves straight to the target by at most the least step.
void smooth(Smoother* smoothers, std::int32_t count, float* out, std::int32_t frames);

} // namespace peers
