// The demo song played as the README has it (tenvol-demo --play, cut to a few bars), on the JACK
// dummy-driver server of the demo's own, with another JACK client stopping and starting JACK's
// transport in the middle of it.
#include "engine/devices/testsupport/JackTestServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

namespace tenvol::demo::play_test {

// The demo program's standard output, a line at a time as it prints them.
class DemoOutput
{
public:
    explicit DemoOutput(const std::string& command) : pipe_(::popen(command.c_str(), "r")) {}
    ~DemoOutput()
    {
        if (pipe_)
            ::pclose(pipe_);
    }

    // The next line, without its newline; none at the end.
    std::optional<std::string> next()
    {
        char buffer[4096];
        if (!pipe_ || !std::fgets(buffer, sizeof buffer, pipe_))
            return std::nullopt;
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        all_ += line + "\n";
        last_ = line;
        return line;
    }
    // Reads up to the first line that contains `text`; false at the end.
    bool until(const std::string& text)
    {
        while (const std::optional<std::string> line = next())
            if (line->find(text) != std::string::npos)
                return true;
        return false;
    }
    // The position of the next report line (seconds: load, ..., position P beats); none at the end.
    std::optional<double> nextPosition()
    {
        static const std::regex report(R"(^\d+\.\d s: load .*, position (\d+\.\d+) beats$)");
        while (const std::optional<std::string> line = next()) {
            std::smatch match;
            if (std::regex_match(*line, match, report))
                return std::stod(match[1]);
        }
        return std::nullopt;
    }
    // Reads the rest; the program's exit status.
    int finish()
    {
        while (next()) {
        }
        const int status = ::pclose(pipe_);
        pipe_ = nullptr;
        return status;
    }
    const std::string& all() const { return all_; }
    const std::string& last() const { return last_; }

private:
    FILE* pipe_;
    std::string all_;
    std::string last_;
};

// The transport's state on the named server, as another client of it sees it.
jack_transport_state_t transportState(const std::string& server)
{
    auto& jack = engine::devices::test::loadedJackLibrary();
    const engine::devices::JackMessages quiet; // the library's lines while it looks
    jack_status_t status{};
    jack_client_t* client = jack.clientOpen("demo-probe", jack_options_t(JackNoStartServer | JackServerName),
                                            &status, server.c_str());
    if (!client)
        return jack_transport_state_t(-1);
    const jack_transport_state_t state = jack.transportQuery(client, nullptr);
    jack.clientClose(client);
    return state;
}

// `jack_transport` told one command on the named server, as a user would type it.
void jackTransport(const std::string& server, const std::string& command)
{
    const std::string line =
        "JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER='" + server + "' jack_transport >/dev/null 2>&1";
    FILE* pipe = ::popen(line.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    std::fputs((command + "\n").c_str(), pipe);
    ::pclose(pipe);
}

// One second's move of the position while the song rolls. A loaded machine delays the synchronous
// dummy driver's cycles (it drops none) and the demo's reports alike, so how far the position moves
// between two reports is the machine's; that it moves is the engine's.
void expectRolling(double beats, const DemoOutput& demo)
{
    EXPECT_GT(beats, 0.0) << demo.all();
}

// The song's own start moves JACK's transport; a stop and a start from another client stop and
// start the song (the demo reports each); the position moves while it rolls and stands while it is
// stopped; at its end the song stops, the engine exits 0 and nothing of the run is left in /dev/shm.
TEST(DemoPlay, PlaysTheSongOnJackAndFollowsJacksTransport)
{
    const std::string folder = ::testing::TempDir() + "tenvol-demo-play-" + std::to_string(getpid());
    DemoOutput demo(std::string("timeout 300 ") + TENVOL_DEMO + " --play --bars 4 " + KAVEL_ENGINE + " " +
                    TENVOL_APPSERVER + " '" + folder + "' 2>&1");
    ASSERT_TRUE(demo.until("JACK server ")) << demo.all();
    const std::string named = demo.last().substr(demo.last().find("JACK server ") + 12);
    const std::string server = named.substr(0, named.find(' '));
    ASSERT_TRUE(demo.until("the transport plays")) << demo.all();
    EXPECT_EQ(transportState(server), JackTransportRolling) << "the song's start moves JACK's transport";

    const std::optional<double> first = demo.nextPosition();
    const std::optional<double> second = demo.nextPosition();
    ASSERT_TRUE(first && second) << demo.all();
    expectRolling(*second - *first, demo);

    jackTransport(server, "stop");
    ASSERT_TRUE(demo.until("s: the transport stopped")) << demo.all();
    const std::optional<double> stoppedAt = demo.nextPosition();
    const std::optional<double> stillAt = demo.nextPosition();
    ASSERT_TRUE(stoppedAt && stillAt) << demo.all();
    EXPECT_EQ(*stillAt, *stoppedAt) << "the song stands while JACK's transport is stopped\n" << demo.all();
    EXPECT_EQ(transportState(server), JackTransportStopped);

    jackTransport(server, "play");
    ASSERT_TRUE(demo.until("s: the transport started")) << demo.all();
    const std::optional<double> again = demo.nextPosition();
    const std::optional<double> later = demo.nextPosition();
    ASSERT_TRUE(again && later) << demo.all();
    expectRolling(*later - *again, demo);

    EXPECT_TRUE(demo.until("the transport stops at the end")) << demo.all();
    EXPECT_EQ(demo.finish(), 0) << demo.all();
    EXPECT_NE(demo.all().find("the engine ended with exit code 0\n"), std::string::npos) << demo.all();
    EXPECT_EQ(demo.all().find("left in /dev/shm:"), std::string::npos) << demo.all();
    EXPECT_EQ(demo.all().find("left by the engine:"), std::string::npos) << demo.all();
    std::filesystem::remove_all(folder);
}

} // namespace tenvol::demo::play_test
