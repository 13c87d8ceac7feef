#pragma once

// Test support: the feature lines "time[:value value ...] [label]" that tenvol-vamphost writes and
// vamp-simple-host prints (it writes the colon before no values too).

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace zizazoza::testsupport {

struct FeatureLine
{
    std::string time; // as written
    double seconds;
    std::vector<double> values;
};

// The feature lines of a text; every other line is skipped.
inline std::vector<FeatureLine> featureLines(const std::string& text)
{
    std::vector<FeatureLine> result;
    const std::regex time("^[ -]\\d+\\.\\d{9}");
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, time))
            continue;
        FeatureLine f{match.str(), std::stod(match.str()), {}};
        const std::string rest = match.suffix();
        if (!rest.empty() && rest[0] == ':') {
            std::istringstream values(rest.substr(1));
            for (std::string token; values >> token;)
                f.values.push_back(std::stod(token));
        }
        result.push_back(f);
    }
    return result;
}

} // namespace zizazoza::testsupport
