// A shared library without JNI_CreateJavaVM, for the launcher's test of a runtime that lacks it.
extern "C" int tenvolEmptyLibrary()
{
    return 0;
}
