// The clipboard natives through the Java stubs under a virtual X server, read back by xclip; the
// desktop's measures as plain code.
#include "native/desktop-windowing/SystemMetrics.h"
#include "native/desktop-windowing/WindowingTest.h"

namespace windowing::test {
namespace {

// Plays the application's part through the Java natives on the event thread, and another program's
// part through xclip, a separate X client. What a test reads back has therefore travelled through
// the X selection and not merely through the natives' own state.
class ClipboardNatives : public WindowingSuite
{
protected:
    // The application's copy, published in the natives' order; the results of the five steps.
    std::string publish(const std::optional<std::string>& text, bool marker)
    {
        // One digit for each step that returns a boolean. The marker step returns nothing and adds
        // none, so a full success is "1111" with text and "111" without, whether or not the marker
        // is set.
        std::string results;
        EventThread::run(env, [&](JNIEnv* e) {
            auto flag = [&](bool value) { results += value ? '1' : '0'; };
            flag(callStatic<jboolean>(e, win32Display, "openClipboard", "(J)Z", jlong{0}));
            flag(callStatic<jboolean>(e, win32Display, "clearClipboard", "()Z"));
            if (text) {
                jstring value = e->NewStringUTF(text->c_str());
                flag(callStatic<jboolean>(e, win32Display, "copyTextToClipboard", "(Ljava/lang/String;)Z",
                                          value));
                e->DeleteLocalRef(value);
            }
            if (marker)
                callStatic<void>(e, win32Display, "setClipboardToInternalFormat", "()V");
            // The copy is offered to the display server only in this step; the earlier ones just
            // gather it.
            flag(callStatic<jboolean>(e, win32Display, "closeClipboard", "()Z"));
        });
        return results;
    }

    // Asks the current clipboard owner for one target. While the application owns the clipboard,
    // its event loop has to answer, so that loop must be running.
    static std::string xclip(const std::string& target)
    {
        return VirtualServer::run("xclip -selection clipboard -o -t " + target);
    }
};

TEST_F(ClipboardNatives, TheCopyReadsBackAsTargetsUtf8AndLatin1WhileTheApplicationOwnsIt)
{
    // The text mixes characters that Latin-1 has (U+00FC, U+00DF) with one it lacks (U+20AC), so
    // the UTF8_STRING and STRING answers differ.
    EXPECT_EQ(publish("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", true), "1111");
    EXPECT_EQ(
        xclip("TARGETS"),
        "TARGETS\ninternalClipboardFormat\nUTF8_STRING\ntext/plain;charset=utf-8\nSTRING\ntext/plain\n");
    EXPECT_EQ(xclip("UTF8_STRING"), "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
    // Latin-1: what it cannot hold becomes '?'.
    EXPECT_EQ(xclip("STRING"), "gr\xFC\xDF ?");

    // Without the marker, the text alone; the marker alone offers no text.
    EXPECT_EQ(publish("plain", false), "1111");
    EXPECT_EQ(xclip("TARGETS"), "TARGETS\nUTF8_STRING\ntext/plain;charset=utf-8\nSTRING\ntext/plain\n");
    // Each publication replaces the one before as a whole: the text "plain" must not survive into
    // an offer that holds the marker alone.
    EXPECT_EQ(publish(std::nullopt, true), "111");
    EXPECT_EQ(xclip("TARGETS"), "TARGETS\ninternalClipboardFormat\n");
    EXPECT_NE(xclip("UTF8_STRING").find("Error"), std::string::npos);

    // Another program's copy ends the application's.
    VirtualServer::run("echo -n theirs | xclip -selection clipboard -i >/dev/null");
    // Polled, because xclip goes on serving its copy from the background and the change of owner
    // takes effect independently of this thread.
    EXPECT_TRUE(eventually([] { return xclip("UTF8_STRING") == "theirs"; }));
}

TEST_F(ClipboardNatives, AMebibyteOfTextReadsBackWholeInPieces)
{
    // Running numbers make nearly every stretch of the text distinct, so a lost, repeated or
    // swapped piece changes the result. The loop may overshoot, and the resize then cuts the text
    // to exactly 1,048,576 bytes.
    std::string text;
    for (int i = 0; text.size() < (1u << 20); ++i)
        text += std::to_string(i) + (i % 16 == 15 ? "\n" : " ");
    text.resize(1u << 20);
    EXPECT_EQ(publish(text, true), "1111");
    const std::string read = xclip("UTF8_STRING");
    EXPECT_EQ(read.size(), text.size());
    // A plain comparison keeps a failure from printing both long texts.
    EXPECT_TRUE(read == text);
}

// The gathering state outlives each call, so the order matters: the first three steps run while
// nothing is open, the second open is refused because the first still holds, and the last close
// leaves the state closed for later tests.
TEST_F(ClipboardNatives, StepsOutsideAnOpenClipboardFail)
{
    EventThread::run(env, [&](JNIEnv* e) {
        EXPECT_FALSE(callStatic<jboolean>(e, win32Display, "clearClipboard", "()Z"));
        jstring value = e->NewStringUTF("x");
        EXPECT_FALSE(
            callStatic<jboolean>(e, win32Display, "copyTextToClipboard", "(Ljava/lang/String;)Z", value));
        e->DeleteLocalRef(value);
        EXPECT_FALSE(callStatic<jboolean>(e, win32Display, "closeClipboard", "()Z"));
        EXPECT_TRUE(callStatic<jboolean>(e, win32Display, "openClipboard", "(J)Z", jlong{0}));
        EXPECT_FALSE(callStatic<jboolean>(e, win32Display, "openClipboard", "(J)Z", jlong{0}));
        // Opened and closed without a change: the clipboard stays as it was.
        EXPECT_TRUE(callStatic<jboolean>(e, win32Display, "closeClipboard", "()Z"));
    });
}

// A foreign copy is put in place first and then replaced by the application's own, so the
// activation comes after a real change of owner.
TEST_F(ClipboardNatives, TheApplicationsOwnCopyIsNotReportedAtActivation)
{
    const jlong window = shownWindow(env, {50, 50, 200, 150});
    // The steps below need a window, so the test stops here without one.
    ASSERT_NE(window, 0);
    VirtualServer::run("echo -n foreign | xclip -selection clipboard -i >/dev/null");
    eventually([] { return xclip("UTF8_STRING") == "foreign"; });
    EXPECT_EQ(publish("mine", true), "1111");
    call(env, titledWindow, "activate", "(J)V", window);
    std::string recorded;
    EXPECT_TRUE(eventually([&] {
        // Appended rather than assigned, so that what earlier rounds took is still there for the
        // check for "text " below.
        recorded += takeRecorded(env);
        return recorded.find("handleActivatedEvent") != std::string::npos;
    }));
    // Gives a late report the chance to arrive; checking directly after the activation event could
    // miss it.
    settle(env, window);
    recorded += takeRecorded(env);
    EXPECT_EQ(recorded.find("text "), std::string::npos) << recorded;
    EXPECT_EQ(call<jint>(env, win32Display, "GetSystemMetrics", "(I)I", jint{80}), 2);
    call(env, windowHandle, "dispose", "(J)V", window);
}

TEST(SystemMetrics, MeasuresOfTwoMonitors)
{
    const std::vector<Monitor> monitors = {{false, {-800, 100, 800, 600}, 0, 0},
                                           {true, {0, 0, 1600, 900}, 0, 0}};
    // Pairs of index and expected measure. The monitors span x from -800 to 1600, hence 2400 for
    // index 78, and y from 0 to 900, as the left one ends at 100 + 600 = 700. Index 999 stands for
    // an unknown measure and gives 0.
    const std::pair<int, int> cases[] = {{0, 1600}, {1, 900}, {76, -800}, {77, 0}, {78, 2400},
                                         {79, 900}, {80, 2},  {68, 4},    {43, 3}, {999, 0}};
    for (const auto& [index, expected] : cases)
        EXPECT_EQ(systemMetric(index, monitors), expected) << index;
    // With no monitors there is no extent to compute, and 0 is expected.
    EXPECT_EQ(systemMetric(78, {}), 0);
}

} // namespace
} // namespace windowing::test
