/*
 * Routes failure reports to the assertion facility; reportIllegalState only adds a prefix and
 * passes on to reportFailure, which picks the call by the site's mark.
 */
#include "olvest/core/errors/IllegalState.h"

#include "base/core/Assertion.h"
#include "base/core/StringBuilder.h"

namespace olvest::core {

void reportIllegalState(const base::core::String& message, ReportSite& site)
{
    // Tested here as well as in reportFailure so that a disabled switch also saves building the
    // text.
    if (!base::core::assertionsEnabled.load(std::memory_order_relaxed))
        return;
    base::core::StringBuilder text("Illegal state: ");
    text.appendString(message);
    reportFailure(text.toString(), site);
}

void reportFailure(const base::core::String& text, ReportSite& site)
{
    if (!base::core::assertionsEnabled.load(std::memory_order_relaxed))
        return;
    if (site.skipAlways.load(std::memory_order_relaxed))
        base::core::assertionIgnored("false", text, site.source, site.line);
    else
        base::core::assertionFailed("false", text, site.source, site.line, &site.skipAlways);
}

} // namespace olvest::core
