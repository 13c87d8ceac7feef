// The program kavel; launcherMain's -1 leaves as the exit status 255.
#include "launcher/Launcher.h"

int main(int argc, char** argv)
{
    return launcher::launcherMain(argc, argv);
}
