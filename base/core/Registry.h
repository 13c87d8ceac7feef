#pragma once

#include "base/core/String.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace base::core {

// The root keys of the registry.
enum class RegistryHive {
    ClassesRoot,
    CurrentUser,
    LocalMachine,
    Users,
    CurrentConfig,
};

// One value: a text, or a 32-bit number (a DWORD).
struct RegistryValue
{
    enum class Type {
        String,
        Dword,
    };
    Type type = Type::String;
    String text;              // for Type::String
    std::uint32_t number = 0; // for Type::Dword

    bool operator==(const RegistryValue& other) const
    {
        return type == other.type && text == other.text && number == other.number;
    }
};

struct RegistryStore;
class RegistryKey;

// The key of a parsed store at path, or nothing.
std::optional<RegistryKey> openRegistryKey(std::shared_ptr<const RegistryStore> store, const String& path);

// A read-only key of the registry, the system's settings store. The programs only read it; it
// is kept as one text file per hive (registryHiveFile), in the form of a registry export:
//
//     ; a comment
//     [SOFTWARE\JavaSoft\Java Runtime Environment]
//     "CurrentVersion"="17"
//     @="the key's default value"
//     "Flags"=dword:0000001f
//
// A key is written as its full path below the hive, subkeys separated by "\"; a key names its
// ancestors too. Key and value names compare without regard to ASCII case. Text is UTF-8 with the
// escapes \\ and \". Each open reads the hive's file afresh; a key holds what it read. Any thread.
class RegistryKey
{
public:
    // The key at path below the hive (the empty path is the hive's root): nothing when there is
    // no such key or no file for the hive. IOException "Could not read registry file " + the file
    // when it exists but cannot be read, and "Malformed registry file " + the file + " line " + n +
    // ": " + the reason when it cannot be parsed.
    static std::optional<RegistryKey> open(RegistryHive hive, const String& path);

    // The key at a relative path below this one, or nothing.
    std::optional<RegistryKey> openSubkey(const String& path) const;

    // The names of the direct subkeys and of the values, in the file's order.
    std::vector<String> subkeyNames() const;
    std::vector<String> valueNames() const;

    // The value of that name ("" for the default value), or nothing.
    std::optional<RegistryValue> value(const String& name) const;
    // The value when it is a text, or a number.
    std::optional<String> readString(const String& name) const;
    std::optional<std::uint32_t> readDword(const String& name) const;

    // The key's path below its hive, as the file spells it.
    const String& path() const noexcept { return path_; }

private:
    friend std::optional<RegistryKey> openRegistryKey(std::shared_ptr<const RegistryStore> store,
                                                      const String& path);

    RegistryKey(std::shared_ptr<const RegistryStore> store, std::size_t index, String path)
        : store_(std::move(store)), index_(index), path_(std::move(path))
    {
    }

    std::shared_ptr<const RegistryStore> store_;
    std::size_t index_;
    String path_;
};

// The parsed keys of one hive's text. IOException "Malformed registry file " + fileName + " line "
// + n + ": " + reason. Exposed for the tests and for tools that read a store of their own.
std::shared_ptr<const RegistryStore> parseRegistryText(const std::string& text, const String& fileName);

// The native path of the hive's file: "$XDG_CONFIG_HOME/tenvol/registry/" (else
// "~/.config/tenvol/registry/") + the hive's name ("HKEY_LOCAL_MACHINE") + ".reg".
String registryHiveFile(RegistryHive hive);

} // namespace base::core
