// The program kavel; launcherMain's -1 leaves as the exit status 255.
//
//   kavel [--debug PORT] [PATH ...]
//
// Starts the application with the paths to open, or hands them to the instance that runs already.
// "kavel --help" alone prints that and starts nothing.
#include "launcher/Launcher.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::puts("usage: kavel [--debug PORT] [PATH ...]\n"
                  "Starts Tenvol Studio and has it open the paths, or hands them to the instance that runs\n"
                  "already. --debug PORT lets a Java debugger attach to the application at PORT.");
        return 0;
    }
    return launcher::launcherMain(argc, argv);
}
