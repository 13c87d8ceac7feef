// The hook tables of the tests: each change applied twice, with what it posts each time.
#include "HookBench.h"

#include <gtest/gtest.h>

namespace model::test {

void expectEachAppliedTwice(HookBench& bench, std::span<const HookCase> cases)
{
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.apply();
        EXPECT_EQ(bench.commit(), c.first);
        c.apply();
        EXPECT_EQ(bench.commit(), c.again.value_or(c.first));
    }
}

} // namespace model::test
