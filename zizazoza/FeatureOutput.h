#pragma once
// The feature file of the analysis host: one line per feature of the chosen output, written and
// flushed as it is complete.

#include "base/core/OutputStream.h"
#include "base/core/StringBuilder.h"

#include <vamp-hostsdk/Plugin.h>

#include <cstdint>

namespace zizazoza {

// Appends text that comes from outside (a plug-in's label or message) up to its first zero byte:
// bytes that are no UTF-8 become U+FFFD, carriage returns and line feeds blanks, so that the text
// always stays on one line.
void appendForeignText(base::core::StringBuilder& line, const char* text);

// Writes the features of output outputIndex, each as "time[,duration][:value value ...] label".
// A feature without a timestamp of its own takes the time of `frame` at `rate`. IOExceptions of
// the stream pass on.
void writeFeatures(base::core::OutputStream& stream, std::int32_t frame, std::uint32_t rate,
                   std::int32_t outputIndex, Vamp::Plugin::FeatureSet features);

} // namespace zizazoza
