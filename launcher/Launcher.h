#pragma once

// The launcher kavel: one instance per machine; the first creates the Java virtual machine in its
// own process and calls the application's main class, a second hands its command line to the
// first. Everything runs on the process's main thread, except the virtual machine's output hook.

#include "base/core/OutputStream.h"
#include "base/core/String.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

namespace launcher {

// The whole run: 0 after a normal end of the virtual machine and after handing the command line
// to a running instance, whatever came of that; -1 after any failure.
int launcherMain(int argc, char** argv);

// The one way the launcher reports: a message box titled "Tenvol Studio", the message followed,
// with withSystemError, by "\nERROR: " and the system's text for the last error when the failing
// call set one (errno is not 0). Returns when the user has closed it.
void showFatalError(const base::core::String& message, bool withSystemError);
// The same with the system's text given (a loader's reason, which errno does not carry).
void showFatalError(const base::core::String& message, const base::core::String& errorText);

// The virtual machine's "vfprintf" hook: appends the formatted text (at most 1023 bytes) to the
// collected output, under a lock, since any thread of the virtual machine may print. Returns 0.
int captureJvmOutput(FILE* stream, const char* format, va_list arguments);
// What captureJvmOutput has collected so far, in the system's 8-bit encoding.
std::string collectedJvmOutput();

// The second instance's side: reads the running application's port from settingsFolder's
// "server-port" (portable path), asks it for the "remote-command" service and sends one "open "
// line per argument from index 1, or "bring-to-front". Shows at most one message; returns.
void forwardToRunningInstance(const base::core::String& settingsFolder, int argc, char** argv);
// The first four bytes of the port file, big-endian. IOException when the file cannot be opened
// or read, or holds no TCP port (1 to 65535).
std::int32_t readServerPort(const base::core::String& settingsFolder);
void sendOpenCommands(base::core::OutputStream& stream, int argc, char** argv);
void sendBringToFront(base::core::OutputStream& stream);

// The Java runtime.
using CreateJavaVm = std::int32_t (*)(void** vm, void** env, void* arguments);
// installationDirectory + "/jre/lib/server/libjvm.so" when it exists, else the empty String.
base::core::String findInstallationJvm(const base::core::String& installationDirectory);
// The runtime library that the registry names (HKEY_LOCAL_MACHINE "SOFTWARE\JavaSoft\Java
// Runtime Environment", its "CurrentVersion" subkey's "RuntimeLib"), else the empty String.
base::core::String findRegisteredJvm();
// Loads the runtime library and finds JNI_CreateJavaVM; null (after its message) when it cannot.
CreateJavaVm loadJavaVm(const base::core::String& path);
// The primary display's effective DPI; 96 when it cannot be asked.
int primaryMonitorDpi();
// Shows the image through the runtime's splash-screen library; nothing when either is missing.
void showSplashScreen(const char* libraryPath, const char* imagePath);

} // namespace launcher
