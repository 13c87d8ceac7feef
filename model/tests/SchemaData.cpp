/*
 * Parses a module's text schema line by line into a SchemaData and hands it out from a cache kept
 * for the life of the program. An unindented line opens a block and settles how the indented lines
 * below it are read: order and enum blocks keep them, other blocks drop them. The two order
 * queries filter the stored order list by what the class and enum blocks declared, so they give
 * full answers only once the whole file has been read.
 */
#include "SchemaData.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace model::test {

std::vector<std::string> SchemaData::classOrder() const
{
    std::vector<std::string> names;
    for (const std::string& name : order)
        if (classes.count(name))
            names.push_back(name);
    return names;
}

std::vector<std::string> SchemaData::enumOrder() const
{
    std::vector<std::string> names;
    for (const std::string& name : order)
        if (enums.count(name))
            names.push_back(name);
    return names;
}

namespace {

SchemaData read(const std::string& module)
{
    std::ifstream file(std::string(TENVOL_MODEL_SCHEMA_DIR) + "/" + module + ".schema");
    if (!file)
        throw std::runtime_error("cannot read the data of " + module);
    SchemaData data;
    enum class Block { none, order, enumeration } block = Block::none;
    SchemaData::Enum* enumeration = nullptr;
    std::string line;
    while (std::getline(file, line)) {
        // Without a '#', find gives npos and substr keeps the whole line. A line left blank is
        // skipped below, so line[0] exists when it is tested.
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string first;
        if (!(words >> first))
            continue;
        if (line[0] == ' ') {
            if (block == Block::order) {
                data.order.push_back(first);
            } else if (block == Block::enumeration) {
                std::int32_t ordinal = 0;
                words >> ordinal;
                enumeration->values.emplace_back(first, ordinal);
            }
            continue;
        }
        block = Block::none;
        if (first == "module") {
            std::string option;
            while (words >> option)
                if (option.rfind("namespace=", 0) == 0)
                    data.cppNamespace = option.substr(10);
        } else if (first == "order") {
            block = Block::order;
        } else if (first == "enum") {
            std::string name;
            words >> name;
            // Entries of a std::map do not move when others are added, so this pointer stays good
            // for the value lines that follow.
            enumeration = &data.enums[name];
            words >> enumeration->id;
            block = Block::enumeration;
        } else if (first == "class") {
            std::string name, colon, option;
            words >> name;
            SchemaData::Class& entry = data.classes[name];
            words >> entry.id >> colon >> entry.superclass;
            while (words >> option) {
                // Whole words are compared, so "handwritten=later" sets handwrittenLater and
                // leaves handwritten false.
                entry.abstract = entry.abstract || option == "abstract";
                entry.handwritten = entry.handwritten || option == "handwritten";
                entry.handwrittenLater = entry.handwrittenLater || option == "handwritten=later";
            }
        }
    }
    return data;
}

} // namespace

const SchemaData& schemaData(const std::string& module)
{
    static std::map<std::string, SchemaData> cache;
    auto found = cache.find(module);
    // When the file cannot be opened, read throws before emplace, so a failure leaves no entry
    // behind.
    if (found == cache.end())
        found = cache.emplace(module, read(module)).first;
    return found->second;
}

} // namespace model::test
