#include "engine/devices/asio/AsioDriverRegistry.h"

#include "base/core/DynamicLibrary.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Registry.h"
#include "base/core/StringBuilder.h"

#include <cstdio>
#include <cstring>

namespace engine::devices {

// A driver library: its entry point fetched when it is loaded. Loaded once, never unloaded. Outside
// the anonymous namespace, as the registry's entries hold one.
class DriverLibrary final : public base::core::DynamicLibrary
{
public:
    AsioCreateDriver create = nullptr;

protected:
    void resolveSymbols() override
    {
        // loadDriver tests the pointer for null before calling it.
        create = reinterpret_cast<AsioCreateDriver>(getSymbol(asioCreateDriverSymbol));
    }
};

namespace {

// The driver of every call made while none is loaded.
class AbsentDriver final : public AsioDriver
{
public:
    // Nothing to free: the one object is static and must outlive every release.
    void release() override {}
    bool init(void*) override { return false; }
    void getDriverName(char name[32]) override { std::snprintf(name, 32, "No ASIO Driver"); }
    std::int32_t getDriverVersion() override { return 0; }
    void getErrorMessage(char text[124]) override { std::snprintf(text, 124, "No ASIO driver loaded"); }
    AsioError start() override { return asioNotPresent; }
    AsioError stop() override { return asioNotPresent; }
    // The counts are left as the caller set them; only the result code tells of the failure.
    AsioError getChannels(std::int32_t*, std::int32_t*) override { return asioNotPresent; }
    AsioError getLatencies(std::int32_t*, std::int32_t*) override { return asioNotPresent; }
    AsioError getBufferSize(std::int32_t* minimum, std::int32_t* maximum, std::int32_t* preferred,
                            std::int32_t* granularity) override
    {
        *minimum = *maximum = *preferred = *granularity = 0;
        return asioNotPresent;
    }
    AsioError canSampleRate(double) override { return asioNotPresent; }
    AsioError getSampleRate(double*) override { return asioNotPresent; }
    AsioError setSampleRate(double) override { return asioNotPresent; }
    AsioError getChannelInfo(AsioChannelInfo*) override { return asioNotPresent; }
    AsioError createBuffers(AsioBufferInfo*, std::int32_t, std::int32_t, const AsioCallbacks*) override
    {
        return asioNotPresent;
    }
    AsioError disposeBuffers() override { return asioNotPresent; }
    AsioError controlPanel() override { return asioNotPresent; }
    AsioError outputReady() override { return asioNotPresent; }
};

// One object serves every caller, as it holds no state.
AbsentDriver absentDriver;

// A name of more than 127 characters keeps its first 124 and gains "...", which makes 127 again.
constexpr std::int64_t longestName = 127;
constexpr std::int64_t cutName = 124;

// "{...}" or the bare text; none when it is no class identifier.
std::optional<base::core::UUID> parseClassId(base::core::String text)
{
    // A braced identifier has 38 characters: the braces at 0 and 37, and the 36 of the UUID text
    // between them. Text of another form goes to the parser as it is.
    if (text.length() == 38 && text.charAt(0) == '{' && text.charAt(37) == '}')
        text = text.substring(1, 37);
    try {
        return base::core::UUID::parse(text);
    } catch (const base::core::InvalidUUIDException&) {
        // Turned into an empty result so that one malformed registration is passed over and the
        // scan goes on.
        return std::nullopt;
    }
}

} // namespace

// One registered driver. `identifier` is the text form of classId, which loadDriver compares. At
// most one entry has a non-null `driver`, the one at currentIndex_; `library` stays once loaded,
// so choosing the driver again needs no second load.
struct AsioDriverRegistry::Entry
{
    base::core::UUID classId;
    base::core::String identifier;
    base::core::String path; // native
    base::core::String name;
    std::unique_ptr<DriverLibrary> library;
    AsioDriver* driver = nullptr; // the created object, or none
};

// The texts are literals, so the pointer stays valid and the caller frees nothing.
const char* asioErrorText(AsioError code) noexcept
{
    switch (code) {
    case asioOk:
        return "OK";
    case asioSuccess:
        return "Sucess";
    case asioNotPresent:
        return "Not present";
    case asioHardwareMalfunction:
        return "Hardware Malfunction";
    case asioInvalidParameter:
        return "Invalid Parameter";
    case asioInvalidMode:
        return "Invalid Mode";
    case asioNotAdvancing:
        return "Not Advancing";
    case asioNoClock:
        return "No Clock";
    case asioNoMemory:
        return "No Memory";
    default:
        return "Unknown error";
    }
}

AsioDriverRegistry& AsioDriverRegistry::instance()
{
    // Allocated and never deleted, so the destructor does not run for this object and a driver
    // still loaded at exit is not released by it.
    static AsioDriverRegistry* registry = new AsioDriverRegistry(); // kept for the life of the process
    return *registry;
}

AsioDriverRegistry::AsioDriverRegistry()
{
    using base::core::RegistryHive;
    using base::core::RegistryKey;
    using base::core::String;
    const std::optional<RegistryKey> asio =
        RegistryKey::open(RegistryHive::LocalMachine, String("software\\asio"));
    // With no ASIO key the list stays empty, and every loadDriver call returns false.
    if (!asio)
        return;
    const std::optional<RegistryKey> classes = RegistryKey::open(RegistryHive::ClassesRoot, String("clsid"));
    for (const String& subkey : asio->subkeyNames()) {
        // Each step gives an empty optional if the one before it failed, so a single test below
        // covers a missing key, a missing "clsid" value and an unreadable identifier.
        const std::optional<RegistryKey> key = asio->openSubkey(subkey);
        const std::optional<String> classText = key ? key->readString(String("clsid")) : std::nullopt;
        const std::optional<base::core::UUID> classId = classText ? parseClassId(*classText) : std::nullopt;
        if (!classId || !classes)
            continue;
        base::core::StringBuilder serverKey;
        // Built from the parsed identifier, so the braces are there whether or not the registered
        // text had them.
        serverKey << "{" << classId->toString() << "}\\InprocServer32";
        const std::optional<RegistryKey> server = classes->openSubkey(serverKey.toString());
        const std::optional<String> path = server ? server->readString(String("")) : std::nullopt;
        // A registration whose library file is absent is left out, so it is never offered as a
        // choice.
        if (!path || path->isEmpty() ||
            !base::core::LocalFileSystem::instance().isFile(base::core::FileSystem::fromNativePath(*path)))
            continue;
        auto entry = std::make_unique<Entry>();
        entry->classId = *classId;
        entry->identifier = classId->toString();
        entry->path = *path;
        // A driver without a description is listed under the name of its key.
        String name = key->readString(String("description")).value_or(subkey);
        if (name.length() > longestName) {
            base::core::StringBuilder cut;
            cut << name.substring(0, cutName) << "...";
            name = cut.toString();
        }
        entry->name = name;
        // The position in this list is the index that driverName and driverIdentifier take and
        // currentIndex_ stores; no method below adds or removes entries, so it stays valid.
        drivers_.push_back(std::move(entry));
    }
}

AsioDriverRegistry::~AsioDriverRegistry()
{
    removeCurrentDriver();
}

// An index out of range gives an empty name.
base::core::String AsioDriverRegistry::driverName(std::int32_t index) const
{
    if (index < 0 || index >= driverCount())
        return {};
    return drivers_[std::size_t(index)]->name;
}

// An index out of range gives the text of a default-constructed UUID, so the result has the form
// of an identifier either way.
base::core::String AsioDriverRegistry::driverIdentifier(std::int32_t index) const
{
    if (index < 0 || index >= driverCount())
        return base::core::UUID().toString();
    return drivers_[std::size_t(index)]->identifier;
}

bool AsioDriverRegistry::loadDriver(const base::core::String& identifier)
{
    // Asking for the driver already loaded succeeds without creating it again, so references to it
    // stay valid.
    if (currentIndex_ >= 0 && drivers_[std::size_t(currentIndex_)]->identifier == identifier)
        return true;
    // The old driver goes before the new one is looked up, so every failure below leaves no driver
    // loaded rather than the previous one.
    removeCurrentDriver();
    for (std::size_t i = 0; i < drivers_.size(); ++i) {
        Entry& entry = *drivers_[i];
        if (!(entry.identifier == identifier))
            continue;
        if (entry.driver)
            return false;
        try {
            if (!entry.library) {
                // Held locally until load() succeeds: if it throws, the entry has no library and
                // the next attempt loads it afresh.
                auto library = std::make_unique<DriverLibrary>();
                library->load(entry.path);
                entry.library = std::move(library);
            }
        } catch (const base::core::IOException&) {
            return false;
        }
        entry.driver =
            entry.library->create ? entry.library->create(entry.classId.getBytes().data()) : nullptr;
        if (!entry.driver)
            return false;
        // Set only once the driver exists, so a failed creation leaves the index at -1.
        currentIndex_ = std::int32_t(i);
        return true;
    }
    return false;
}

// Releases the loaded driver, if there is one; a second call does nothing. The driver deletes
// itself in release(), so the pointer is cleared at once, and references obtained from driver()
// end here.
void AsioDriverRegistry::removeCurrentDriver()
{
    if (currentIndex_ < 0)
        return;
    Entry& entry = *drivers_[std::size_t(currentIndex_)];
    if (entry.driver)
        entry.driver->release();
    entry.driver = nullptr;
    currentIndex_ = -1;
}

AsioError AsioDriverRegistry::initDriver(AsioDriverInfo& info)
{
    // With none loaded this is the absent driver, so the name and error text are filled in all the
    // same.
    AsioDriver& current = driver();
    const bool ready = hasDriver() && current.init(info.system);
    current.getDriverName(info.name);
    // Ends the text even if the driver filled the whole array.
    info.name[sizeof info.name - 1] = 0;
    if (!ready) {
        // The reason has to be fetched here, while the driver is loaded; ensureDriverLoaded
        // removes it after a failure.
        current.getErrorMessage(info.errorMessage);
        info.errorMessage[sizeof info.errorMessage - 1] = 0;
        return asioNotPresent;
    }
    info.driverVersion = current.getDriverVersion();
    info.errorMessage[0] = 0;
    return asioOk;
}

bool AsioDriverRegistry::ensureDriverLoaded(const base::core::String& identifier, bool& loadedNow)
{
    loadedNow = false;
    // An open device keeps a reference to its driver, so loading another would leave that
    // reference dangling. The answer is yes only if the held driver is the one asked for, and
    // loadedNow stays false.
    if (deviceDriver_)
        return *deviceDriver_ == identifier;
    if (!loadDriver(identifier))
        return false;
    AsioDriverInfo info;
    if (initDriver(info) != asioOk) {
        // No device uses it: a driver that refuses to start is not kept loaded.
        removeCurrentDriver();
        return false;
    }
    loadedNow = true;
    return true;
}

// The reference lasts until removeCurrentDriver, which loadDriver also calls when it changes
// drivers.
AsioDriver& AsioDriverRegistry::driver() noexcept
{
    if (currentIndex_ < 0 || !drivers_[std::size_t(currentIndex_)]->driver)
        return absentDriver;
    return *drivers_[std::size_t(currentIndex_)]->driver;
}

} // namespace engine::devices
