#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace model::test {

// What a module's data file declares, read apart from the generator: the registration order and
// the head line of each class and enumeration block, so that the tests compare the installed
// registry with the data itself.
struct SchemaData
{
    struct Class
    {
        std::int32_t id = 0;
        std::string superclass;
        bool abstract = false;
        bool handwritten = false;      // its engine class is written by hand
        bool handwrittenLater = false; // its engine class is still to come
    };
    struct Enum
    {
        std::int32_t id = 0;
        std::vector<std::pair<std::string, std::int32_t>> values; // name, ordinal; declaration order
    };

    std::string cppNamespace; // the module's C++ namespace
    std::vector<std::string> order;
    std::map<std::string, Class> classes;
    std::map<std::string, Enum> enums;

    // The names of the order block that are classes, then those that are enumerations.
    std::vector<std::string> classOrder() const;
    std::vector<std::string> enumOrder() const;
};

// Reads model/schema/<module>.schema.
const SchemaData& schemaData(const std::string& module);

} // namespace model::test
