// WindowsRegistry: one value of the registry read as text. Failures give null.
#include "base/core/Registry.h"
#include "native/common/JavaBoundary.h"
#include "native/common/JniString.h"
#include "native/native-platform/Conversions.h"

#include <jni.h>

#include <cstdint>
#include <optional>
#include <vector>

using base::core::RegistryHive;
using base::core::RegistryValue;

namespace {

// The predefined root keys by their handle values.
std::optional<RegistryHive> hiveOf(jint rootKey) noexcept
{
    switch (static_cast<std::uint32_t>(rootKey)) {
    case 0x80000000u:
        return RegistryHive::ClassesRoot;
    case 0x80000001u:
        return RegistryHive::CurrentUser;
    case 0x80000002u:
        return RegistryHive::LocalMachine;
    case 0x80000003u:
        return RegistryHive::Users;
    case 0x80000005u:
        return RegistryHive::CurrentConfig;
    default:
        return std::nullopt;
    }
}

// The value's data as the system stores it: a text in UTF-16 with its terminator, a number in
// four little-endian bytes.
std::vector<std::uint8_t> dataOf(const RegistryValue& value)
{
    std::vector<std::uint8_t> data;
    if (value.type == RegistryValue::Type::Dword) {
        for (int shift = 0; shift < 32; shift += 8)
            data.push_back(static_cast<std::uint8_t>(value.number >> shift));
        return data;
    }
    std::u16string units = value.text.toWide();
    units.push_back(u'\0');
    for (char16_t unit : units) {
        data.push_back(static_cast<std::uint8_t>(unit));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return data;
}

} // namespace

extern "C" {

// A null sub key reads from the root key itself, a null value name the key's default value. The
// data of any type is read as UTF-16 text.
JNIEXPORT jstring JNICALL Java_com_tenvol_native_1platform_WindowsRegistry_readRegistryStringValue(
    JNIEnv* env, jclass, jint rootKey, jstring subKey, jstring valueName)
{
    return native::quietly(jstring{nullptr}, [&]() -> jstring {
        const std::optional<base::core::String> path = native::optionalText(env, subKey);
        const std::optional<base::core::String> name = native::optionalText(env, valueName);
        const std::optional<RegistryHive> hive = hiveOf(rootKey);
        if (!hive)
            return nullptr;
        const auto key = base::core::RegistryKey::open(*hive, path.value_or(base::core::String()));
        if (!key)
            return nullptr;
        const std::optional<RegistryValue> value = key->value(name.value_or(base::core::String()));
        if (!value)
            return nullptr;
        const std::optional<std::u16string> text = native::platform::registryDataText(dataOf(*value));
        if (!text)
            return nullptr;
        return env->NewString(reinterpret_cast<const jchar*>(text->data()), static_cast<jsize>(text->size()));
    });
}

} // extern "C"
