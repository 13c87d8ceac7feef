// The file and folder dialogs through the Java stub, shown by a stand-in program (named by
// FILE_DIALOG_COMMAND) that records its arguments, waits until the test lets it answer and then
// prints the chosen paths; the event loop runs meanwhile. The filter's format as plain code.
#include "native/desktop-windowing/FileDialogCommand.h"
#include "native/desktop-windowing/WindowingTest.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

namespace windowing::test {
namespace {

namespace fs = std::filesystem;

struct Dialog
{
    const char* title = nullptr;
    bool save = false;
    bool multiple = false;
    bool folder = false;
    const char* initialDirectory = nullptr;
    const char* initialFile = nullptr;
    const char* defaultExtension = nullptr;
    std::u16string filter;
};

class FileDialogs : public WindowingSuite
{
protected:
    static void SetUpTestSuite()
    {
        WindowingSuite::SetUpTestSuite();
        folder = fs::path(testing::TempDir()) / ("file-dialog-" + std::to_string(getpid()));
        fs::create_directories(folder);
        const fs::path program = folder / "stand-in";
        std::ofstream(program) << "#!/bin/sh\n"
                                  "printf '%s\\n' \"$@\" > \"$STANDIN_DIR/arguments\"\n"
                                  "while [ ! -e \"$STANDIN_DIR/go\" ]; do sleep 0.02; done\n"
                                  "cat \"$STANDIN_DIR/output\"\n"
                                  "exit $(cat \"$STANDIN_DIR/status\")\n";
        fs::permissions(program, fs::perms::owner_all);
        setenv("FILE_DIALOG_COMMAND", program.c_str(), 1);
        setenv("STANDIN_DIR", folder.c_str(), 1);
    }

    static void TearDownTestSuite()
    {
        fs::remove_all(folder);
        WindowingSuite::TearDownTestSuite();
    }

    // Shows the dialog on the event thread and lets answer close it (the event loop runs
    // meanwhile); what the stub recorded.
    std::string showAndWait(const Dialog& dialog, const std::function<void()>& answer)
    {
        takeRecorded(env);
        std::function<void(JNIEnv*)> body = [&](JNIEnv* e) {
            const std::string name = std::string(packagePath) + "Win32FileDialog";
            jclass type = e->FindClass(name.c_str());
            jobject object = e->AllocObject(type);
            auto text = [&](const char* value) { return value ? e->NewStringUTF(value) : nullptr; };
            jstring filter = dialog.filter.empty()
                                 ? nullptr
                                 : e->NewString(reinterpret_cast<const jchar*>(dialog.filter.data()),
                                                static_cast<jsize>(dialog.filter.size()));
            e->CallVoidMethod(object,
                              e->GetMethodID(type, "showNative",
                                             "(JJLjava/lang/String;ZZZLjava/lang/String;Ljava/lang/String;"
                                             "Ljava/lang/String;Ljava/lang/String;I)V"),
                              jlong{0}, jlong{0}, text(dialog.title), jboolean{dialog.save},
                              jboolean{dialog.multiple}, jboolean{dialog.folder},
                              text(dialog.initialDirectory), text(dialog.initialFile),
                              text(dialog.defaultExtension), filter, jint{0});
            EXPECT_FALSE(e->ExceptionCheck());
            e->DeleteLocalRef(object);
            e->DeleteLocalRef(type);
        };
        jobject posted = EventThread::runnable(env, &body);
        EventThread::post(env, posted);
        env->DeleteLocalRef(posted);
        answer();
        std::string recorded;
        EXPECT_TRUE(eventually([&] {
            recorded += takeRecorded(env);
            return recorded.find("handle") != std::string::npos;
        }));
        return recorded;
    }

    // Shows the dialog; the stand-in answers with the output and exit status once a runnable
    // posted after the dialog opened has run. What the stub recorded, and the stand-in's
    // arguments (one a line).
    std::pair<std::string, std::string> show(const Dialog& dialog, const std::string& output, int status)
    {
        fs::remove(folder / "go");
        fs::remove(folder / "arguments");
        std::ofstream(folder / "output") << output;
        std::ofstream(folder / "status") << status;
        const std::string recorded = showAndWait(dialog, [&] {
            EXPECT_TRUE(eventually([&] { return fs::exists(folder / "arguments"); }));
            // The dialog is open and the event thread runs other work.
            EXPECT_TRUE(EventThread::tryRun(env, [](JNIEnv*) {}));
            std::ofstream(folder / "go") << "";
        });
        std::ifstream in(folder / "arguments");
        return {recorded, std::string(std::istreambuf_iterator<char>(in), {})};
    }

    static inline fs::path folder;
};

TEST_F(FileDialogs, OneFileIsReportedAsItsFullPathWithTheOptionsGivenToTheProgram)
{
    Dialog open;
    open.title = "Import";
    open.initialDirectory = "/data/start";
    open.filter = std::u16string(u"Audio\0*.wav;*.aif\0All\0*.*\0\0", 28);
    const auto [recorded, arguments] = show(open, "/data/one \xC3\xBC.wav\n", 0);
    EXPECT_EQ(recorded, "handleFileSelection /data/one \xC3\xBC.wav\n");
    EXPECT_EQ(arguments, "--file-selection\n--separator=\n\n--title=Import\n--filename=/data/start/\n"
                         "--file-filter=Audio | *.wav *.aif\n--file-filter=All | *.*\n");
}

TEST_F(FileDialogs, ThreeFilesInOneFolderAreThreeFullPathsInTheProgramsOrder)
{
    Dialog open;
    open.multiple = true;
    open.initialDirectory = "/data";
    open.initialFile = "b c.wav";
    const auto [recorded, arguments] = show(open, "/data/c.wav\n/data/a.wav\n/data/b c.wav\n", 0);
    EXPECT_EQ(recorded, "handleFileSelection /data/c.wav|/data/a.wav|/data/b c.wav\n");
    EXPECT_NE(arguments.find("--multiple\n--filename=/data/b c.wav\n"), std::string::npos) << arguments;
}

TEST_F(FileDialogs, CancelInEachDialogReportsCancelOnly)
{
    Dialog open;
    Dialog save;
    save.save = true;
    Dialog folderDialog;
    folderDialog.folder = true;
    for (const Dialog& dialog : {open, save, folderDialog}) {
        EXPECT_EQ(show(dialog, "", 1).first, "handleCancel\n");
        // Confirmed without a path is no choice either.
        EXPECT_EQ(show(dialog, "\n", 0).first, "handleCancel\n");
    }
}

TEST_F(FileDialogs, TheFolderDialogStartsAtItsInitialFolder)
{
    Dialog dialog;
    dialog.folder = true;
    dialog.save = true; // the folder dialog takes precedence
    dialog.initialDirectory = "/data/projects";
    const auto [recorded, arguments] = show(dialog, "/data/projects/new\n", 0);
    EXPECT_EQ(recorded, "handleFileSelection /data/projects/new\n");
    EXPECT_EQ(arguments, "--file-selection\n--separator=\n\n--directory\n--filename=/data/projects/\n");
}

TEST_F(FileDialogs, TheSaveDialogAddsTheDefaultExtensionToANameWithoutOne)
{
    Dialog save;
    save.save = true;
    save.defaultExtension = "kvl";
    EXPECT_EQ(show(save, "/data/v1.0/song\n", 0).first, "handleFileSelection /data/v1.0/song.kvl\n");
    const auto [recorded, arguments] = show(save, "/data/song.wav\n", 0);
    EXPECT_EQ(recorded, "handleFileSelection /data/song.wav\n");
    EXPECT_EQ(arguments, "--file-selection\n--separator=\n\n--save\n--confirm-overwrite\n");
}

// The dialog program that the machine's setup installs (zenity, the default), on the suite's X
// server, answered as a user would: Return in the save dialog keeps the name it was opened with.
TEST_F(FileDialogs, TheInstalledProgramIsAnsweredOnTheServer)
{
    const fs::path start = folder / "songs";
    fs::create_directories(start);
    const std::string command = std::getenv("FILE_DIALOG_COMMAND");
    unsetenv("FILE_DIALOG_COMMAND");
    Dialog save;
    save.title = "Tenvol dialog under test";
    save.save = true;
    save.initialDirectory = start.c_str();
    save.initialFile = "take one";
    save.defaultExtension = "kvl";
    // The dialog maps before its name field takes keys: Return is pressed until it closes. The
    // keys go through XTest to the focused window (a key aimed at a window is a sent event, which
    // the toolkit ignores).
    std::string answered;
    const std::string recorded = showAndWait(save, [&] {
        const std::string name = " --onlyvisible --name 'Tenvol dialog under test'";
        answered = VirtualServer::run("timeout 60 xdotool search --sync" + name +
                                      " windowactivate --sync && for i in $(seq 200); do xdotool search" +
                                      name + " > /dev/null || break; xdotool key Return; sleep 0.3; done");
    });
    setenv("FILE_DIALOG_COMMAND", command.c_str(), 1);
    EXPECT_EQ(recorded, "handleFileSelection " + (start / "take one.kvl").string() + "\n") << answered;
}

TEST(FileDialogFilter, PairsEndAtTheEmptyTextOrTheEndOfTheUnits)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(filterPairs(std::u16string(u"A\0*.a\0\0B\0*.b\0", 14)), (Pairs{{"A", "*.a"}}));
    EXPECT_EQ(filterPairs(std::u16string(u"A\0*.a\0B", 7)), (Pairs{{"A", "*.a"}}));
    EXPECT_EQ(filterPairs(u""), Pairs{});
    EXPECT_EQ(fileDialogArguments(nullptr, {}).front(), "zenity");
}

} // namespace
} // namespace windowing::test
