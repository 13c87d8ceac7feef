// A stand-in for the Java runtime's libjvm.so: its JNI_CreateJavaVM records the creation arguments
// and fails, so that the launcher's option list and failure message can be checked without a
// virtual machine.
//
//   STANDIN_JVM_RECORD   file that gets "version <hex>", "ignoreUnrecognized <0|1>" and one line
//                        per option: "option <text>" with " hook" when extraInfo is set
//   STANDIN_JVM_REFUSE   when set, the first option holding this text is refused the way HotSpot
//                        refuses: two lines through the "vfprintf" hook, result -6 (JNI_EINVAL);
//                        otherwise the result is -1 with nothing printed
//   STANDIN_JVM_WAIT     when set, waits (at most a minute) for this file before answering
#include <jni.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

using Hook = jint(JNICALL*)(FILE*, const char*, va_list);

void print(Hook hook, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    hook(nullptr, format, arguments);
    va_end(arguments);
}

} // namespace

extern "C" JNIEXPORT jint JNICALL JNI_CreateJavaVM(JavaVM** vm, void** env, void* arguments)
{
    *vm = nullptr;
    *env = nullptr;
    const auto* init = static_cast<const JavaVMInitArgs*>(arguments);
    if (const char* record = std::getenv("STANDIN_JVM_RECORD")) {
        std::ofstream out(record);
        out << "version " << std::hex << init->version << std::dec << "\n";
        out << "ignoreUnrecognized " << static_cast<int>(init->ignoreUnrecognized) << "\n";
        for (jint i = 0; i < init->nOptions; ++i)
            out << "option " << init->options[i].optionString << (init->options[i].extraInfo ? " hook" : "")
                << "\n";
    }
    if (const char* wait = std::getenv("STANDIN_JVM_WAIT")) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (access(wait, F_OK) != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const char* refuse = std::getenv("STANDIN_JVM_REFUSE");
    Hook hook = nullptr;
    for (jint i = 0; i < init->nOptions; ++i) {
        if (std::strcmp(init->options[i].optionString, "vfprintf") == 0)
            hook = reinterpret_cast<Hook>(init->options[i].extraInfo);
    }
    if (refuse && hook) {
        for (jint i = 0; i < init->nOptions; ++i) {
            if (std::strstr(init->options[i].optionString, refuse)) {
                print(hook, "Unrecognized VM option '%s'\n", init->options[i].optionString + 4);
                print(hook, "Error: Could not create the Java Virtual Machine.\n");
                return JNI_EINVAL;
            }
        }
    }
    return JNI_ERR;
}
