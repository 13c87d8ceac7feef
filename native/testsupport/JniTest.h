#pragma once

// The fixture of the tests that call into the virtual machine: each test runs in a local frame of
// its own on the thread that created the machine, and ends with no Java exception pending and
// nothing printed by the machine, so that any warning of checked JNI fails the test.
#include "native/testsupport/JvmHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace native::testsupport {

class JniTest : public testing::Test
{
protected:
    void SetUp() override
    {
        env = jvmEnvironment();
        ASSERT_EQ(env->PushLocalFrame(256), JNI_OK);
    }

    void TearDown() override
    {
        const JavaException pending = takeJavaException(env);
        EXPECT_EQ(pending.className, "") << pending.message;
        env->PopLocalFrame(nullptr);
        EXPECT_EQ(takeJvmOutput(), "");
        EXPECT_EQ(leftInSharedMemoryFolder(), std::vector<std::string>{});
    }

    // A name that no other test process uses, tagged with this process's id.
    static std::string uniqueName(const std::string& what)
    {
        return "tenvol-native-test-" + what + "-" + std::to_string(getpid());
    }

    // What of this process's names is still in /dev/shm: the creators remove their names.
    static std::vector<std::string> leftInSharedMemoryFolder()
    {
        std::vector<std::string> left;
        const std::string tag = "tenvol-native-test-";
        const std::string owner = "-" + std::to_string(getpid());
        if (DIR* folder = opendir("/dev/shm")) {
            while (const dirent* entry = readdir(folder)) {
                const std::string name = entry->d_name;
                if (name.find(tag) != std::string::npos && name.find(owner) != std::string::npos)
                    left.push_back(name);
            }
            closedir(folder);
        }
        return left;
    }

    jstring string(const std::string& text) { return env->NewStringUTF(text.c_str()); }

    JNIEnv* env = nullptr;
};

} // namespace native::testsupport
