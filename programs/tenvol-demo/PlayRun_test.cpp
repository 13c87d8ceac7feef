// A document played in real time through the engine program on a JACK server of the run's own.
#include "programs/tenvol-demo/PlayRun.h"

#include "model/tests/EngineTestModel.h"
#include "model/tests/SyntheticDocument.h"

#include "olvest/io/ObjectOptions.h"
#include "olvest/json_io/JSONSerializationFormat.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The synthetic document with a track and a user plays for two seconds: the transport starts, a
// report comes each second with the engine's load and a play position that moves on, and the run
// ends with the engine's exit code 0 and nothing left in /dev/shm.
TEST(PlayRun, PlaysTheSyntheticDocumentOnJack)
{
    model::test::engineModel();
    const std::string path =
        ::testing::TempDir() + "tenvol-play-document-" + std::to_string(getpid()) + ".txt";
    std::ofstream(path) << olvest::json_io::writeObjectToText(
                               model::test::renderDocument({.tracks = 1, .users = 1}, {}).get(),
                               olvest::core::allPropertiesWriteOptions())
                               .toUtf8();
    std::ostringstream out;
    const int result = testsupport::playDocument(KAVEL_ENGINE, TENVOL_APPSERVER, path, 2.0, out);
    std::filesystem::remove(path);
    const std::string text = out.str();
    ASSERT_EQ(result, 0) << text;

    EXPECT_NE(text.find("the transport plays\n"), std::string::npos) << text;
    const std::regex line(
        R"((\d+\.\d) s: load (\d+\.\d+) %, overload (on|off), jitter \d+\.\d+, position (\d+\.\d+) beats)");
    std::vector<double> positions;
    for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it)
        positions.push_back(std::stod((*it)[4]));
    ASSERT_EQ(positions.size(), 2u) << text;
    // The position moves on while the transport plays. How far it moves in a second is the
    // machine's (a loaded machine delays the dummy driver's cycles), not the engine's.
    EXPECT_GE(positions[0], 0.0) << text;
    EXPECT_GT(positions[1], positions[0]) << text;
    EXPECT_NE(text.find("the engine ended with exit code 0\n"), std::string::npos) << text;
}

} // namespace
