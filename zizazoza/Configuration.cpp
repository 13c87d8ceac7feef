/*
 * Loads "name=value" lines into a map and looks settings up by exact name, either tolerating an
 * absent one or throwing.
 */
#include "zizazoza/Configuration.h"

#include "base/core/Exception.h"
#include "base/core/StandardStreams.h"
#include "base/core/StringBuilder.h"

#include <fstream>
#include <string>

namespace zizazoza {

using base::core::String;

bool Configuration::readConfigurationFile(const String& path)
{
    base::core::standardOutput->writeLine("Reading configuration file...");
    std::ifstream file(path.toUtf8());
    if (!file.is_open())
        return false;
    std::string line;
    // settings_ is not cleared first, so reading a second file adds to the earlier settings and
    // overrides those with equal names.
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        settings_[String::fromUtf8(line.substr(0, equals).c_str())] =
            String::fromUtf8(line.substr(equals + 1).c_str());
    }
    base::core::standardOutput->writeLine("Done.");
    return true;
}

String Configuration::getMandatorySetting(const String& name, bool mandatory) const
{
    const auto found = settings_.find(name);
    if (found != settings_.end())
        return found->second;
    // A setting present with an empty value has already been returned above, so only a missing
    // name throws.
    if (mandatory) {
        base::core::StringBuilder message;
        message << "Mandatory setting '" << name << "' missing.";
        throw base::core::IOException(message.toString());
    }
    return String();
}

} // namespace zizazoza
