/*
 * Checks the exact text writeFeatures produces by letting it write into a byte vector in memory. A
 * small factory builds features, each test files them in a feature set under an output index, and
 * a helper returns the written bytes as one string, so a missing blank or line feed fails too. One
 * test covers the format of a line, the other the choice of output and the order of its features.
 */
#include "zizazoza/FeatureOutput.h"

#include "base/core/VectorOutputStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zizazoza {
namespace {

using Feature = Vamp::Plugin::Feature;

std::string written(std::int32_t frame, std::uint32_t rate, std::int32_t outputIndex,
                    const Vamp::Plugin::FeatureSet& features)
{
    std::vector<std::uint8_t> bytes;
    base::core::VectorOutputStream stream(bytes);
    writeFeatures(stream, frame, rate, outputIndex, features);
    return std::string(bytes.begin(), bytes.end());
}

Feature feature(bool timed, Vamp::RealTime time, std::vector<float> values, std::string label = "")
{
    Feature f;
    f.hasTimestamp = timed;
    f.timestamp = time;
    f.values = std::move(values);
    f.label = std::move(label);
    return f;
}

TEST(FeatureOutput, LineFormats)
{
    Feature withDuration = feature(false, {}, {}, "x");
    withDuration.hasDuration = true;
    // RealTime takes seconds and nanoseconds: 100000000 ns is 0.1 s, printed with nine decimals
    // after a blank that stands where a minus sign would.
    withDuration.duration = Vamp::RealTime(0, 100000000);
    const struct
    {
        Feature feature;
        std::int32_t frame;
        const char* line;
    } cases[] = {
        {feature(true, Vamp::RealTime(2, 0), {0.35f}), 0, " 2.000000000:0.35 \n"},
        {withDuration, 66150, " 1.500000000, 0.100000000 x\n"}, // default time: 66150 at 44100 Hz
        {feature(true, Vamp::RealTime(0, -250000000), {}), 0, "-0.250000000 \n"},
        {feature(true, Vamp::RealTime(61, 5), {}), 0, " 61.000000005 \n"},
        {feature(false, {}, {}), 0, " 0.000000000 \n"},
        {feature(false, {}, {2.0f, 1e-05f, 1234567.0f, 2000000.0f, 0.0f, 1e6f, 0.5f}), 0,
         " 0.000000000:2.0 1e-05.0 1.23457e+06 2e+06.0 0.0 1e+06.0 0.5 \n"},
        // Labels stay one line of valid text: CR and LF become blanks, bytes that are no UTF-8
        // (a cut sequence, a surrogate, a stray byte) U+FFFD, and the label ends at a zero byte.
        {feature(false, {}, {}, "a\r\nb \xc3\xa9 \xe2\x82 \xed\xa0\x80 \xff"), 0,
         " 0.000000000 a  b \xc3\xa9 \xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd\n"},
        {feature(false, {}, {}, std::string("cut\0hidden", 10)), 0, " 0.000000000 cut\n"},
    };
    for (const auto& c : cases) {
        Vamp::Plugin::FeatureSet set;
        set[1].push_back(c.feature);
        EXPECT_EQ(written(c.frame, 44100, 1, set), c.line);
    }
}

TEST(FeatureOutput, WritesOnlyTheChosenOutputInOrder)
{
    Vamp::Plugin::FeatureSet set;
    set[0].push_back(feature(false, {}, {1.0f}));
    set[2] = {feature(false, {}, {}, "first"), feature(true, Vamp::RealTime(1, 0), {}, "second")};
    // Frame 48000 at 48000 Hz is 1 s, the default time of the first feature; the second brings the
    // same time itself, so the labels alone show the order.
    EXPECT_EQ(written(48000, 48000, 2, set), " 1.000000000 first\n 1.000000000 second\n");
    // Output 1 has no entry in the set, which gives no text, not even an empty line.
    EXPECT_EQ(written(0, 48000, 1, set), "");
    EXPECT_EQ(written(0, 48000, 0, {}), "");
}

} // namespace
} // namespace zizazoza
