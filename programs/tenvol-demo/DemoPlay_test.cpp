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

// The demo song's tempo: 120 bpm.
constexpr double songBeatsPerSecond = 2.0;

// JACK's transport as another client of the named server sees it: its state, and how far it has
// rolled in beats of the song by JACK's own count of frames (the server moves it one period a cycle
// while the transport rolls).
struct JackTransport
{
    jack_transport_state_t state = jack_transport_state_t(-1);
    double beats = -1;
};

JackTransport jackTransportOf(const std::string& server)
{
    auto& jack = engine::devices::test::loadedJackLibrary();
    const engine::devices::JackMessages quiet; // the library's lines while it looks
    jack_status_t status{};
    jack_client_t* client = jack.clientOpen("demo-probe", jack_options_t(JackNoStartServer | JackServerName),
                                            &status, server.c_str());
    if (!client)
        return {};
    jack_position_t position{};
    JackTransport transport;
    transport.state = jack.transportQuery(client, &position);
    if (position.frame_rate > 0)
        transport.beats = double(position.frame) / position.frame_rate * songBeatsPerSecond;
    jack.clientClose(client);
    return transport;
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

// How far the meter's play position may stand from JACK's count while the song keeps its rate, in
// beats: the meter shows the position of its last update (every 15 ms), behind by the graph's
// processing delay, and the engine moves it a period at a time. A song at twice the rate is a beat
// ahead after half a second.
constexpr double positionSlack = 0.25;

// The engine's play position against JACK's own transport. The engine starts the song from its
// start (beat 0) in the cycle where JACK's transport starts rolling, stops it in the one where JACK's
// stops, and moves it by each cycle's frames, which the server counts into the transport's frame as
// well. So a song at its rate is never ahead of JACK's count since the start (`jackAtStart`, beats),
// while one that runs fast gets ahead by its excess rate times the time it has rolled. A loaded
// machine delays cycles (the synchronous server drops none), which holds back both counts alike, and
// delays the demo's report and this test's look at JACK, which only leaves JACK's count further on:
// neither puts the engine ahead. `position`: beats, as the demo read the meter before the test looks
// at JACK.
void expectNotAheadOfJack(double position, double jackAtStart, const std::string& server,
                          const DemoOutput& demo)
{
    const JackTransport jack = jackTransportOf(server);
    EXPECT_GE(jack.beats, jackAtStart) << "JACK's transport is readable";
    EXPECT_LE(position, jack.beats - jackAtStart + positionSlack)
        << "the song plays at its rate: " << position << " beats played, JACK's transport "
        << jack.beats - jackAtStart << " beats on since the start\n"
        << demo.all();
}

// The song's own start moves JACK's transport; a stop and a start from another client stop and
// start the song (the demo reports each); the position moves while it rolls, at the song's rate as
// JACK's transport counts it, and stands while it is stopped; at its end the song stops, the engine
// exits 0 and nothing of the run is left in /dev/shm.
TEST(DemoPlay, PlaysTheSongOnJackAndFollowsJacksTransport)
{
    const std::string folder = ::testing::TempDir() + "tenvol-demo-play-" + std::to_string(getpid());
    DemoOutput demo(std::string("timeout 300 ") + TENVOL_DEMO + " --play --bars 4 " + KAVEL_ENGINE + " " +
                    TENVOL_APPSERVER + " '" + folder + "' 2>&1");
    ASSERT_TRUE(demo.until("JACK server ")) << demo.all();
    const std::string named = demo.last().substr(demo.last().find("JACK server ") + 12);
    const std::string server = named.substr(0, named.find(' '));
    ASSERT_TRUE(demo.until("the transport plays")) << demo.all();
    EXPECT_EQ(jackTransportOf(server).state, JackTransportRolling)
        << "the song's start moves JACK's transport";

    // The demo's server is new: its transport starts at frame 0.
    const std::optional<double> first = demo.nextPosition();
    ASSERT_TRUE(first) << demo.all();
    expectNotAheadOfJack(*first, 0, server, demo);
    const std::optional<double> second = demo.nextPosition();
    ASSERT_TRUE(second) << demo.all();
    expectNotAheadOfJack(*second, 0, server, demo);
    EXPECT_GT(*second, *first) << "the song moves while it rolls\n" << demo.all();

    // Stopped, both stand: the position is JACK's count, neither ahead nor behind.
    jackTransport(server, "stop");
    ASSERT_TRUE(demo.until("s: the transport stopped")) << demo.all();
    const std::optional<double> stoppedAt = demo.nextPosition();
    const std::optional<double> stillAt = demo.nextPosition();
    ASSERT_TRUE(stoppedAt && stillAt) << demo.all();
    EXPECT_EQ(*stillAt, *stoppedAt) << "the song stands while JACK's transport is stopped\n" << demo.all();
    const JackTransport stopped = jackTransportOf(server);
    EXPECT_EQ(stopped.state, JackTransportStopped);
    EXPECT_NEAR(*stillAt, stopped.beats, positionSlack)
        << "the song played at its rate until the stop, as JACK's transport counts it\n"
        << demo.all();

    // Started again, the song plays from its start, JACK's transport from where it stopped.
    jackTransport(server, "play");
    ASSERT_TRUE(demo.until("s: the transport started")) << demo.all();
    const std::optional<double> again = demo.nextPosition();
    ASSERT_TRUE(again) << demo.all();
    expectNotAheadOfJack(*again, stopped.beats, server, demo);
    const std::optional<double> later = demo.nextPosition();
    ASSERT_TRUE(later) << demo.all();
    expectNotAheadOfJack(*later, stopped.beats, server, demo);
    EXPECT_GT(*later, *again) << "the song moves again once JACK's transport rolls\n" << demo.all();

    EXPECT_TRUE(demo.until("the transport stops at the end")) << demo.all();
    EXPECT_EQ(demo.finish(), 0) << demo.all();
    EXPECT_NE(demo.all().find("the engine ended with exit code 0\n"), std::string::npos) << demo.all();
    EXPECT_EQ(demo.all().find("left in /dev/shm:"), std::string::npos) << demo.all();
    EXPECT_EQ(demo.all().find("left by the engine:"), std::string::npos) << demo.all();
    std::filesystem::remove_all(folder);
}

} // namespace tenvol::demo::play_test
