#pragma once

#include "base/core/String.h"

#include <map>

namespace zizazoza {

// The settings of one analysis run, read from "name=value" lines: split at the first '=', nothing
// trimmed, one carriage return at the line's end dropped, the last line of a name wins; lines
// without '=' are ignored. Names are case-sensitive.
class Configuration
{
public:
    // Prints "Reading configuration file..." and, once the file is read, "Done.". False when the
    // file cannot be opened. Text that is no UTF-8 raises the decoder's IOException.
    bool readConfigurationFile(const base::core::String& path);
    // The setting's value (empty when its line has nothing after '='). An absent setting is the
    // empty String, or, when mandatory, an IOException "Mandatory setting '<name>' missing.".
    base::core::String getMandatorySetting(const base::core::String& name, bool mandatory) const;

private:
    std::map<base::core::String, base::core::String> settings_;
};

} // namespace zizazoza
