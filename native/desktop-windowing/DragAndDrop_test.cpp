// Drag and drop through the Java stubs under a virtual X server with openbox, against a window of
// another program that uses the JDK's own XDND (AwtDragPeer, run by java), driven by xdotool; the
// drop actions and the file lists as plain code.
#include "native/desktop-windowing/ClipboardData.h"
#include "native/desktop-windowing/DragActions.h"
#include "native/desktop-windowing/WindowingTest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <fstream>

namespace windowing::test {
namespace {

// Slashes, not dots, because the name goes to FindClass, which takes class names in that form.
const std::string topLevel = std::string(packagePath) + "Win32TopLevelWindowHandle";

// The other program's frame at the rectangle; its output goes to a file of its own.
class AwtPeer
{
public:
    // The peer's arguments are the four numbers of the area as decimal text, then the mode words
    // unchanged. The process id and the counter in the file name keep peers of parallel test
    // processes, and successive peers of one test, from reading each other's output.
    AwtPeer(std::array<int, 4> area, const std::vector<std::string>& mode)
        : output_(testing::TempDir() + "awt-peer-" + std::to_string(getpid()) + "-" +
                  std::to_string(++count_))
    {
        std::vector<std::string> arguments = {"java", "-cp", TENVOL_NATIVE_STUB_CLASSES,
                                              "com.tenvol.testsupport.AwtDragPeer"};
        for (const int value : area)
            arguments.push_back(std::to_string(value));
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        // The redirection is carried out in the child, so the test's own standard output is
        // untouched. The actions must outlive the spawn inside ChildProcess and can be destroyed
        // right after it.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        process_ = ChildProcess(arguments, &actions);
        posix_spawn_file_actions_destroy(&actions);
        // A Java virtual machine starting beside a full test run can take many seconds.
        const auto starting = std::chrono::seconds(30);
        // Both conditions must hold in turn: the peer says it is ready, then xdotool finds a
        // visible window of that name. Each has its own limit of 30 seconds, and the second is not
        // tried when the first times out. A failure only leaves ready_ false, so a test has to
        // assert ready() before it drags.
        ready_ =
            eventually([&] { return output().find("ready") != std::string::npos; }, starting) &&
            eventually(
                [] { return VirtualServer::run("xdotool search --onlyvisible --name awt-peer").size() > 1; },
                starting);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The body runs before the members are destroyed, so the file's name goes first while the peer
    // may still be writing; its open descriptor stays valid. process_ then ends and reaps the
    // program.
    ~AwtPeer() { std::remove(output_.c_str()); }

    bool ready() const { return ready_; }
    // Reads the whole file anew at each call, so polling sees what the peer has added since. A
    // file that does not exist yet reads as empty text.
    std::string output() const
    {
        std::ifstream in(output_);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Looks for the text anywhere in all the output so far, for up to five seconds. Part of a line
    // is enough, and so is a line printed before the call.
    bool printed(const std::string& text) const
    {
        return eventually([&] { return output().find(text) != std::string::npos; });
    }

private:
    static inline int count_ = 0;
    std::string output_;
    ChildProcess process_;
    bool ready_ = false;
};

class DragAndDrop : public WindowingSuite
{
protected:
    // The command has finished when run returns, but the programs still have to handle its events;
    // the pause gives them time before the next step. Key commands go through here as well.
    static void pointer(const std::string& command)
    {
        VirtualServer::run("xdotool " + command);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }

    // Presses the left button at the start and moves in steps to the end.
    static void pressAndMove(std::pair<int, int> from, std::pair<int, int> to)
    {
        pointer("mousemove " + std::to_string(from.first) + " " + std::to_string(from.second));
        pointer("mousedown 1");
        // Multiplying before dividing makes the last step land exactly on the end. From 1000 to
        // 200 the first x is 1000 - 800 / 6 = 867 and the sixth is 200.
        for (int step = 1; step <= 6; ++step) {
            const int x = from.first + (to.first - from.first) * step / 6;
            const int y = from.second + (to.second - from.second) * step / 6;
            pointer("mousemove " + std::to_string(x) + " " + std::to_string(y));
        }
        // One more small movement inside the target, so the last position is the end plus (3, 2):
        // an end of (200, 150) is reported as 203 152. The button stays down, and the caller has
        // to release it.
        pointer("mousemove " + std::to_string(to.first + 3) + " " + std::to_string(to.second + 2));
    }

    // The field is static, so the code holds for later drags too until it is set again.
    void answer(int code)
    {
        jclass type = env->FindClass(topLevel.c_str());
        env->SetStaticIntField(type, env->GetStaticFieldID(type, "dragAnswer", "I"), code);
        env->DeleteLocalRef(type);
    }

    // Starts the application's drag on the event thread; it runs until the button is released.
    void startDrag(const char* text, const std::u16string& files)
    {
        // The runnable carries only the address of body_, and post does not wait for it to run, so
        // the function lives in the fixture and not on this stack. The text is captured as a bare
        // pointer and must outlive the drag, as a literal does; the files are copied. Starting
        // another drag before this one has ended would replace a function still in use.
        body_ = [text, files](JNIEnv* e) {
            jstring value = text ? e->NewStringUTF(text) : nullptr;
            // The list holds zero units between its names, so it is passed with its length. A null
            // text or an empty list reaches Java as null.
            jstring list = files.empty() ? nullptr
                                         : e->NewString(reinterpret_cast<const jchar*>(files.data()),
                                                        static_cast<jsize>(files.size()));
            callStatic<void>(e, win32Display, "startDragAndDrop",
                             "(JJLjava/lang/String;Ljava/lang/String;Z)V", jlong{0}, jlong{0}, value, list,
                             jboolean{false});
        };
        jobject posted = EventThread::runnable(env, &body_);
        EventThread::post(env, posted);
        env->DeleteLocalRef(posted);
        // Lets the event thread enter the drag before the caller moves the pointer;
        // EventThread::run cannot be used here because it would wait for the drag to end.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }

    // What was recorded until the line appeared (everything recorded so far when it does not).
    std::string recordedUntil(const std::string& line)
    {
        // Each poll adds to what earlier polls returned, so events from before the awaited line
        // are in the result too.
        std::string recorded;
        eventually([&] {
            recorded += takeRecorded(env);
            return recorded.find(line) != std::string::npos;
        });
        return recorded;
    }

    // The first target of the drag being offered, read from the drag's owner.
    static std::string firstOfferedTarget()
    {
        // Uses a connection of its own, and works only while the drag is running and its source
        // owns XdndSelection. Without an owner or a type list the name stays empty.
        std::string name;
        Display* display = XOpenDisplay(nullptr);
        const Window owner = XGetSelectionOwner(display, XInternAtom(display, "XdndSelection", False));
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        if (owner != None &&
            XGetWindowProperty(display, owner, XInternAtom(display, "XdndTypeList", False), 0, 64, False,
                               XA_ATOM, &type, &format, &items, &after, &data) == Success &&
            items > 0) {
            // Xlib returns items of format 32 as longs, whatever their size on the wire, so the
            // data can be read as an array of Atom.
            char* first = XGetAtomName(display, reinterpret_cast<Atom*>(data)[0]);
            name = first;
            XFree(first);
        }
        // Outside the branch above, because Xlib may return a buffer even when the property has no
        // items.
        if (data)
            XFree(data);
        XCloseDisplay(display);
        return name;
    }

    std::function<void(JNIEnv*)> body_;
};

TEST_F(DragAndDrop, ForeignTextAndFilesFromAnotherProgramAreReportedAtEnter)
{
    // The window spans 50 to 350 by 50 to 250, so the drop at (200, 150) is its middle; the press
    // at (1000, 375) is the middle of the peer's area.
    const jlong window = shownWindow(env, {50, 50, 300, 200});
    ASSERT_NE(window, 0);
    answer(2);
    {
        AwtPeer peer({900, 300, 200, 150}, {"text", "dragged \xC3\xBC text"});
        ASSERT_TRUE(peer.ready());
        // Drops what was recorded while the windows came up, so that the matches below come from
        // this drag.
        takeRecorded(env);
        pressAndMove({1000, 375}, {200, 150});
        pointer("mouseup 1");
        const std::string recorded = recordedUntil("handleDropEvent");
        const std::string id = std::to_string(window);
        // One search over two lines: the text has to be reported directly before the enter event,
        // not merely somewhere in the record.
        EXPECT_NE(recorded.find("startExternalDragText dragged \xC3\xBC text " + id +
                                "\nhandleDragEnterEvent " + id),
                  std::string::npos)
            << recorded;
        // No key, copy and move allowed: move proposed; the left button held while over, released at
        // the drop.
        EXPECT_NE(recorded.find("handleDragOverEvent 203 152 3 1024 false " + id), std::string::npos)
            << recorded;
        EXPECT_NE(recorded.find("handleDropEvent 3 0 false " + id), std::string::npos) << recorded;
        // The answer 2 is a copy.
        EXPECT_TRUE(peer.printed("end true 1")) << peer.output();
    }
    {
        AwtPeer peer({900, 300, 200, 150}, {"files", "/tmp/a", "/tmp/b c"});
        ASSERT_TRUE(peer.ready());
        takeRecorded(env);
        pressAndMove({1000, 375}, {220, 160});
        pointer("mouseup 1");
        const std::string recorded = recordedUntil("handleDropEvent");
        // |a| + |b| + 2 units, a zero after each name.
        EXPECT_NE(recorded.find("startExternalDragFile 16 /tmp/a|/tmp/b c| " + std::to_string(window)),
                  std::string::npos)
            << recorded;
    }
    call(env, windowHandle, "dispose", "(J)V", window);
}

TEST_F(DragAndDrop, TheApplicationsOwnDragIsNotForeignAndTheAnswerDecidesTheOutcome)
{
    const jlong first = shownWindow(env, {50, 50, 300, 200});
    const jlong second = shownWindow(env, {400, 50, 300, 200});
    ASSERT_NE(second, 0);
    // Answer 1 is the effect move, whose outcome code is 3; answer 7 is no known code, so it
    // becomes no effect and outcome 0.
    for (const auto& [javaAnswer, outcome] : {std::pair{1, 3}, {7, 0}}) {
        answer(javaAnswer);
        pointer("mousemove 150 150");
        // The button has to be down before the drag starts, since its release is what ends the
        // drag.
        pointer("mousedown 1");
        takeRecorded(env);
        startDrag("own text", u"");
        // The first two points lie in the first window, which ends at 350; the others lie in the
        // second, which begins at 400.
        for (const int x : {200, 300, 450, 500, 510})
            pointer("mousemove " + std::to_string(x) + " 150");
        // A text drag offers the marker first.
        EXPECT_EQ(firstOfferedTarget(), "internalClipboardFormat");
        pointer("mouseup 1");
        const std::string recorded = recordedUntil("finishedDrop");
        // The prefix covers the text and the file report alike.
        EXPECT_EQ(recorded.find("startExternal"), std::string::npos) << recorded;
        EXPECT_NE(recorded.find("handleDragEnterEvent " + std::to_string(second)), std::string::npos)
            << recorded;
        EXPECT_NE(recorded.find("finishedDrop " + std::to_string(outcome)), std::string::npos) << recorded;
    }
    for (const jlong window : {first, second})
        call(env, windowHandle, "dispose", "(J)V", window);
}

TEST_F(DragAndDrop, TextAndFilesDropIntoAnotherProgramAndEscapeCancels)
{
    const jlong window = shownWindow(env, {50, 50, 300, 200});
    ASSERT_NE(window, 0);
    AwtPeer peer({900, 300, 200, 150}, {"target"});
    ASSERT_TRUE(peer.ready());
    struct Case
    {
        const char* text;
        std::u16string files;
        const char* printed;
    };
    // The explicit length keeps the zeros, where a bare literal would end at the first one: 8
    // units, a zero, 6 units and a zero make 16.
    const Case cases[] = {{"from \xC3\xBC us", u"", "text from \xC3\xBC us"},
                          {nullptr, std::u16string(u"/tmp/x y\0/tmp/z\0\0", 16), "files /tmp/x y|/tmp/z"}};
    for (const Case& c : cases) {
        pointer("mousemove 150 150");
        pointer("mousedown 1");
        takeRecorded(env);
        startDrag(c.text, c.files);
        for (const int x : {300, 600, 950, 1000, 1005})
            pointer("mousemove " + std::to_string(x) + " 380");
        pointer("mouseup 1");
        EXPECT_TRUE(peer.printed(c.printed)) << peer.output();
        // The other program takes the proposed copy.
        EXPECT_NE(recordedUntil("finishedDrop").find("finishedDrop 2"), std::string::npos);
    }
    pointer("mousemove 150 150");
    pointer("mousedown 1");
    takeRecorded(env);
    startDrag("cancelled", u"");
    for (const int x : {300, 600, 950, 1000})
        pointer("mousemove " + std::to_string(x) + " 380");
    // Escape comes while the button is still held, so the outcome 0 is awaited before the release
    // and cannot stem from a drop. The release afterwards leaves no button pressed for the next
    // test.
    pointer("key Escape");
    EXPECT_NE(recordedUntil("finishedDrop").find("finishedDrop 0"), std::string::npos);
    pointer("mouseup 1");
    call(env, windowHandle, "dispose", "(J)V", window);
}

// An XDND message to the window from the test's own connection, as from the source window.
void sendXdnd(jlong window, Window source, const char* type, long second, long third)
{
    // The message type decides what l[1] and l[2] mean. l[3] stays zero from the initialisation,
    // and the copy action is put in l[4] whatever the type, though it is an action only in
    // XdndPosition.
    Display* display = XOpenDisplay(nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window);
    event.xclient.message_type = XInternAtom(display, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(source);
    event.xclient.data.l[1] = second;
    event.xclient.data.l[2] = third;
    event.xclient.data.l[4] = static_cast<long>(XInternAtom(display, "XdndActionCopy", False));
    XSendEvent(display, static_cast<Window>(window), False, NoEventMask, &event);
    // Each call has its own connection, so the server must have taken the message before the next
    // call sends one; otherwise the order between them would be open.
    XSync(display, False);
    XCloseDisplay(display);
}

TEST_F(DragAndDrop, MessagesFromAWindowThatSentNoEnterAreIgnored)
{
    const jlong window = shownWindow(env, {50, 50, 300, 200});
    ASSERT_NE(window, 0);
    answer(2);
    const Window source = 0x1200001; // a window of no client: the statuses sent to it are lost
    const Window stranger = 0x1200002;
    takeRecorded(env);
    sendXdnd(window, stranger, "XdndPosition", 0, (100 << 16) | 100);
    sendXdnd(window, stranger, "XdndDrop", 0, 0);
    // XDND puts the protocol version, here 5, in the top byte; the clear lowest bit says that
    // there are no more than three types.
    sendXdnd(window, source, "XdndEnter", 5 << 24, 0);
    sendXdnd(window, stranger, "XdndPosition", 0, (110 << 16) | 100);
    // A position is packed as x in the upper and y in the lower 16 bits, here 120 and 100. The
    // three positions differ in x, so a wrongly accepted one would show in the record.
    sendXdnd(window, source, "XdndPosition", 0, (120 << 16) | 100);
    sendXdnd(window, stranger, "XdndLeave", 0, 0);
    sendXdnd(window, source, "XdndLeave", 0, 0);
    // Compared as a whole, so an additional event fails the test too. The 2 is the proposed copy,
    // the only action the message offers.
    EXPECT_EQ(recordedFor(env, window, {"handleDrag", "handleDrop", "startExternal"}),
              "handleDragEnterEvent\n"
              "handleDragOverEvent 120 100 2 0 false\n"
              "handleDragExitEvent\n");
    call(env, windowHandle, "dispose", "(J)V", window);
}

TEST(DropActions, ProposalsAnswersAndOutcomes)
{
    struct Proposal
    {
        bool control;
        bool shift;
        int allowed;
        int code;
    };
    const Proposal proposals[] = {
        {true, false, effectMove, 3},               // Control with move only
        {false, false, effectCopy | effectMove, 3}, // no key: move
        {true, false, effectCopy | effectMove, 2},  // Control: copy
        {false, true, effectCopy | effectMove, 3},  // Shift: move
        {false, true, effectCopy, 2},               // Shift with copy only
        {false, false, effectLink, 0},              // link alone is not proposed
        {false, false, effectNone, 0},
    };
    for (const Proposal& p : proposals)
        EXPECT_EQ(proposedDropCode(p.control, p.shift, p.allowed), p.code)
            << p.control << p.shift << p.allowed;
    const std::pair<int, int> answers[] = {{0, effectNone}, {1, effectMove}, {2, effectCopy}, {3, effectMove},
                                           {4, effectLink}, {7, effectNone}, {-1, effectNone}};
    for (const auto& [answer, effect] : answers)
        EXPECT_EQ(effectOfAnswer(answer), effect) << answer;
    // Effects are bits and codes are not: copy and move together are 1 | 2 = 3, which is no single
    // effect and gives 1, while the code 3 means move.
    EXPECT_EQ(codeOfEffect(effectCopy | effectMove), 1);
    EXPECT_EQ(codeOfEffect(effectLink), 4);
}

TEST(DropActions, FileListsBecomeUriListsAndBack)
{
    // 8 units, a zero, 7 units and a zero make 17.
    const std::u16string files(u"/tmp/a b\0/tmp/\u00FC%\0\0", 17);
    const std::string list = uriListOf(files);
    // Bytes of the UTF-8 form are escaped one by one, so ü gives two escapes, and the percent sign
    // is escaped itself so that the way back is unambiguous.
    EXPECT_EQ(list, "file:///tmp/a%20b\r\nfile:///tmp/%C3%BC%25\r\n");
    EXPECT_EQ(uriListPaths(list), (std::vector<std::u16string>{u"/tmp/a b", u"/tmp/\u00FC%"}));
}

} // namespace
} // namespace windowing::test
