/*
 * Composes protocol objects by joining strings and reads the engine's requests by searching for
 * fixed marks, without a parser. The searches therefore depend on the exact spelling of the
 * server's text, down to the spaces around colons and the number in parentheses after a name.
 * receivedOn gathers that text one object per line, awaitInvocation appends it to the caller's
 * string, and the reading functions scan such a string from its start on each call.
 */
#include "programs/kavel-engine/testsupport/Conversation.h"

#include "testsupport/appserver/AppServerProcess.h"
#include "testsupport/appserver/PluginHostPaths.h"

#include <chrono>

namespace kvl::kavel_engine::testsupport {

std::string configurationText(std::int32_t activeDocument, bool isTest)
{
    return R"({ class : "kavel_engine_configuration.engine_configuration", data : {
    managed_object_ID : 1, preferences : null, active_document_service_id : )" +
           std::to_string(activeDocument) + R"(, is_test : )" + (isTest ? "true" : "false") + R"(,
    is_engine_active : false, )" +
           ::testsupport::pluginHostPathsText() + R"(,
    recording_correction_offset : 12, always_play_metronome_during_pre_roll : false,
    duvrana_settings : { class : "kavel_engine_configuration.duvrana_settings", data : {
        managed_object_ID : 2, step_ms : 30, onset_extend_ms : 25, fade_ms : 9, onset_lookahead_offset_ms : 0,
        solo_subband : -1 } },
    should_detect_engine_memory_leaks : false, should_check_document_invariants : false,
    are_engine_assertions_enabled : true } })";
}

std::string activeDocumentChange(std::int32_t id)
{
    // Object 1 is the configuration itself, by the managed_object_ID that configurationText gives
    // it.
    return int32Change(1, 863, id);
}

std::string int32Change(std::int32_t object, std::int32_t property, std::int32_t value)
{
    return R"({ class : "olvest_protocol.int32_value_change_request", data : { object_id : )" +
           std::to_string(object) + ", property_id : " + std::to_string(property) +
           ", value : " + std::to_string(value) + " } }";
}

std::string newObjectChange(std::int32_t object, std::int32_t property, const std::string& className,
                            const std::string& referenceName, std::int32_t reference)
{
    // The object's text travels as a string: its quotes are escaped.
    std::string data = R"({ class : \"kavel_core.)" + className + R"(\", data : { )";
    // The raw strings keep their backslashes, so the quotes stay escaped within object_data. For
    // "clip(1310)" and 42 this adds \"clip(1310)\" : { ext_object_ref : \"42\" }; for reference 0
    // the data stays empty.
    if (reference != 0)
        data += R"(\")" + referenceName + R"(\" : { ext_object_ref : \")" + std::to_string(reference) +
                R"(\" } )";
    data += "} }";
    return R"({ class : "olvest_protocol.set_pointer_value_from_JSON_data_change_request", data : { object_id : )" +
           std::to_string(object) + ", property_id : " + std::to_string(property) + R"(, object_data : ")" +
           data + R"(" } })";
}

std::string invokeOn(std::int32_t object, std::int32_t operation)
{
    return R"({ class : "olvest_protocol.invoke_operation_request", data : { object_id : )" +
           std::to_string(object) + ", operation_id : " + std::to_string(operation) + ", arguments : [ ] } }";
}

std::string renderForTestRequest(const std::string& outputFile, double startBeat, double endBeat)
{
    // std::to_string writes six decimals, so beat 4.5 travels as 4.500000 and anything finer than
    // a millionth of a beat is rounded away. The file name is inserted as it stands and must hold
    // no quotes or backslashes.
    const auto number = [](double value) {
        return R"({ class : "olvest_protocol.double_protocol_value", data : { value : )" +
               std::to_string(value) + " } }";
    };
    return R"({ class : "olvest_protocol.invoke_operation_request", data : { object_id : 1, operation_id : )" +
           std::to_string(renderForTest) +
           R"(, arguments : [ { class : "olvest_protocol.string_protocol_value", data : { value : ")" +
           outputFile + R"(" } }, )" + number(startBeat) + ", " + number(endBeat) + " ] } }";
}

int invocations(const std::string& received, std::int32_t operation)
{
    // The comma closes the number: without it, a search for 434 would also count 4342 and 4343.
    const std::string mark = "\"operation_id(81)\" : " + std::to_string(operation) + ",";
    int count = 0;
    for (std::size_t at = received.find(mark); at != std::string::npos; at = received.find(mark, at + 1))
        ++count;
    return count;
}

std::vector<std::int32_t> invokedOperations(const std::string& received)
{
    std::vector<std::int32_t> operations;
    const std::string mark = "\"operation_id(81)\" : ";
    // std::stoi stops at the first character after the digits, so the rest of the text may follow
    // the number.
    for (std::size_t at = received.find(mark); at != std::string::npos; at = received.find(mark, at + 1))
        operations.push_back(std::stoi(received.substr(at + mark.size())));
    return operations;
}

std::vector<bool> finishedResults(const std::string& received)
{
    std::vector<bool> results;
    const std::string mark = "\"operation_id(81)\" : " + std::to_string(finishedRendering) + ",";
    for (std::size_t at = received.find(mark); at != std::string::npos; at = received.find(mark, at + 1)) {
        // Takes the first value after the operation id, so the success flag has to be the
        // invocation's first argument. The 2 skips the colon and one space. Where no value
        // follows, the result is false, which keeps one entry per invocation found.
        const std::size_t value = received.find("\"value(", at);
        results.push_back(value != std::string::npos &&
                          received.compare(received.find(':', value) + 2, 4, "true") == 0);
    }
    return results;
}

std::vector<std::string> reportedValues(const std::string& received, std::int32_t property)
{
    std::vector<std::string> values;
    const std::string mark = "\"property_id(";
    // For a property id line ending in ": 4122," followed by a value line ending in ": true",
    // asking for 4122 yields "true". A value ends at the first comma or line end, so text
    // containing a comma would be cut there.
    for (std::size_t at = received.find(mark); at != std::string::npos; at = received.find(mark, at + 1)) {
        const std::size_t colon = received.find(':', at);
        const std::size_t end = received.find_first_of(",\n", colon);
        if (std::stoi(received.substr(colon + 1, end - colon - 1)) != property)
            continue;
        const std::size_t value = received.find("\"value(", end);
        const std::size_t valueColon = received.find(':', value);
        const std::size_t valueEnd = received.find_first_of(",\n", valueColon);
        std::string text = received.substr(valueColon + 1, valueEnd - valueColon - 1);
        // Only leading blanks are dropped, so that callers can compare with "true" or a number
        // directly.
        text.erase(0, text.find_first_not_of(" \t"));
        values.push_back(text);
    }
    return values;
}

std::string receivedOn(::testsupport::AppServerProcess& server, std::int64_t waitMillis)
{
    std::string all;
    for (;;) {
        // The wait goes out with each command, not once for the whole call. The loop ends only at
        // the answer "none", so a steady flow of objects keeps it reading.
        const std::string object = server.serviceCommand("7", "received " + std::to_string(waitMillis));
        if (object == "none")
            return all;
        all += object + "\n";
    }
}

bool awaitInvocation(::testsupport::AppServerProcess& server, std::string& seen, std::int32_t operation,
                     int seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // An invocation already in seen returns true without reading, so a caller waiting for a second
    // one must clear the string first. The deadline is tested only between reads: what the last
    // read brings still counts, even if it ended late.
    while (invocations(seen, operation) == 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        seen += receivedOn(server, 50);
    }
    return true;
}

} // namespace kvl::kavel_engine::testsupport
