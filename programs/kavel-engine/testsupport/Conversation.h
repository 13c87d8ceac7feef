#pragma once
// What the end-to-end runs of the engine program say to the stand-in application and read from
// what the engine sends it: the configuration, the protocol objects that drive the engine, and the
// operations and values found in the engine's requests (the server's JSON-like text of them).

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {
class AppServerProcess;
}

namespace kvl::kavel_engine::testsupport {

// Operation and attribute ids of the document and its render tasks.
inline constexpr std::int32_t engineConnected = 97;
inline constexpr std::int32_t engineFailedToConnect = 98;
inline constexpr std::int32_t renderForTest = 99;
inline constexpr std::int32_t finishedTestRendering = 100;
inline constexpr std::int32_t processRenderQueue = 4092;
inline constexpr std::int32_t isProcessingRenderingQueue = 4122;
inline constexpr std::int32_t startedRendering = 4342;
inline constexpr std::int32_t finishedRendering = 4343;

// An engine configuration (object id 1) naming the document service activeDocument and the
// plug-in host programs of this build.
std::string configurationText(std::int32_t activeDocument, bool isTest = true);
// The application's change of the configuration's active document service id.
std::string activeDocumentChange(std::int32_t id);
// The application's change of an int32 attribute of an object.
std::string int32Change(std::int32_t object, std::int32_t property, std::int32_t value);
// The application setting a one-to-one relationship of an object to a new object of the module
// "kavel_core", given by its class name and, when `reference` is not 0, its one weak reference
// (property `referenceName`, e.g. "clip(1310)") to the object with that id.
std::string newObjectChange(std::int32_t object, std::int32_t property, const std::string& className,
                            const std::string& referenceName = {}, std::int32_t reference = 0);
// The application's invocation of an operation without arguments on an object, or on the
// document (object id 1).
std::string invokeOn(std::int32_t object, std::int32_t operation);
inline std::string invokeOnDocument(std::int32_t operation)
{
    return invokeOn(1, operation);
}
// The application's ask_engine_to_render_for_test.
std::string renderForTestRequest(const std::string& outputFile, double startBeat, double endBeat);

// The number of invocations of the operation in the received text.
int invocations(const std::string& received, std::int32_t operation);
// The operations invoked in the received text, in order.
std::vector<std::int32_t> invokedOperations(const std::string& received);
// The was_successful of each finished_rendering, in order.
std::vector<bool> finishedResults(const std::string& received);
// The values reported for an attribute, in order ("true", "false", numbers).
std::vector<std::string> reportedValues(const std::string& received, std::int32_t property);

// Every object the application received (the server's service command "7"), waiting up to
// waitMillis for the first, one per line.
std::string receivedOn(::testsupport::AppServerProcess& server, std::int64_t waitMillis);
// Reads what the application receives into `seen` until it holds an invocation of the operation;
// false when none came within the seconds.
bool awaitInvocation(::testsupport::AppServerProcess& server, std::string& seen, std::int32_t operation,
                     int seconds);

} // namespace kvl::kavel_engine::testsupport
