// A library with neither entry point.
extern "C" __attribute__((visibility("default"))) int tenvolNotAPlugin()
{
    return 1;
}
