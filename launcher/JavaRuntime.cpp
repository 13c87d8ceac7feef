// Finding and loading the Java runtime, the display's DPI and the splash image.
#include "launcher/Launcher.h"

#include "base/core/Display.h"
#include "base/core/DynamicLibrary.h"
#include "base/core/Exception.h"
#include "base/core/LocalFileSystem.h"
#include "base/core/Registry.h"
#include "base/core/StringBuilder.h"

#include <optional>

namespace launcher {

using base::core::IOException;
using base::core::String;

namespace {

// Registry texts were read into buffers of 1024 bytes of UTF-16, terminator included; a longer
// value counts as missing.
constexpr std::size_t registryTextBytes = 1024;

std::optional<String> registryText(const base::core::RegistryKey& key, const char* name)
{
    std::optional<String> text = key.readString(String(name));
    if (text && (text->toWide().size() + 1) * 2 > registryTextBytes)
        return std::nullopt;
    return text;
}

// The loader's own reason at the end of a DynamicLibrary message ("...: reason").
String loaderReason(const String& message, const String& prefix)
{
    const std::string text = message.toUtf8();
    const std::string head = prefix.toUtf8() + ": ";
    if (text.rfind(head, 0) == 0)
        return String::fromUtf8(text.substr(head.size()).c_str());
    return message;
}

class JavaVmLibrary final : public base::core::DynamicLibrary
{
public:
    CreateJavaVm create = nullptr;

private:
    void resolveSymbols() override { create = reinterpret_cast<CreateJavaVm>(getSymbol("JNI_CreateJavaVM")); }
};

// The runtime library: loaded once, kept for the life of the process (the virtual machine cannot
// be unloaded once created).
JavaVmLibrary javaVmLibrary;

// The splash-screen library and its three entries, looked up the first time.
class SplashLibrary final : public base::core::DynamicLibrary
{
public:
    void (*init)() = nullptr;
    int (*loadFile)(const char*) = nullptr;
    void (*setFileJarName)(const char*, const char*) = nullptr;

private:
    void resolveSymbols() override
    {
        init = reinterpret_cast<void (*)()>(getSymbol("SplashInit"));
        loadFile = reinterpret_cast<int (*)(const char*)>(getSymbol("SplashLoadFile"));
        setFileJarName =
            reinterpret_cast<void (*)(const char*, const char*)>(getSymbol("SplashSetFileJarName"));
    }
};

SplashLibrary splashLibrary;

} // namespace

String findInstallationJvm(const String& installationDirectory)
{
    base::core::StringBuilder path;
    path << installationDirectory << "/jre/lib/server/libjvm.so";
    const String library = path.toString();
    if (base::core::LocalFileSystem::instance().exists(base::core::FileSystem::fromNativePath(library)))
        return library;
    return String();
}

String findRegisteredJvm()
{
    std::optional<base::core::RegistryKey> key;
    try {
        key = base::core::RegistryKey::open(base::core::RegistryHive::LocalMachine,
                                            String("SOFTWARE\\JavaSoft\\Java Runtime Environment"));
    } catch (const IOException&) {
        // An unreadable store is a key that cannot be opened.
    }
    if (!key) {
        showFatalError(String("Can't open registry key.\n"), false);
        return String();
    }
    const std::optional<String> version = registryText(*key, "CurrentVersion");
    if (!version)
        return String();
    const std::optional<base::core::RegistryKey> versionKey = key->openSubkey(*version);
    if (!versionKey)
        return String();
    if (std::optional<String> library = registryText(*versionKey, "RuntimeLib"))
        return *library;
    showFatalError(String("no path found\n"), false);
    return String();
}

CreateJavaVm loadJavaVm(const String& path)
{
    try {
        javaVmLibrary.load(path);
    } catch (const base::core::DynamicLibraryNotFoundException& e) {
        base::core::StringBuilder message("Couldn't load DLL ");
        message << path << ".";
        showFatalError(
            message.toString(),
            loaderReason(e.getMessage(),
                         base::core::DynamicLibraryNotFoundException::dynamicLibraryMessage(path)));
        return nullptr;
    } catch (const IOException& e) {
        showFatalError(
            String("Couldn't find JNI_CreateJavaVM.\n"),
            loaderReason(e.getMessage(), String("Could not find symbol with name JNI_CreateJavaVM")));
        return nullptr;
    }
    return javaVmLibrary.create; // loaded once per process: start-up calls this once
}

int primaryMonitorDpi()
{
    return base::core::primaryDisplayDpi().value_or(96);
}

void showSplashScreen(const char* libraryPath, const char* imagePath)
{
    try {
        splashLibrary.load(String::fromUtf8(libraryPath));
    } catch (const IOException&) {
        return;
    }
    if (!splashLibrary.init || !splashLibrary.loadFile || !splashLibrary.setFileJarName)
        return;
    splashLibrary.init();
    splashLibrary.loadFile(imagePath);
    splashLibrary.setFileJarName(imagePath, "");
}

} // namespace launcher
