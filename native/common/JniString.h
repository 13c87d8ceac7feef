#pragma once

#include "base/core/String.h"

#include <jni.h>

#include <optional>
#include <string>

namespace native {

// Thrown after a Java exception has been raised in the calling thread: the native's boundary
// (JavaBoundary.h) returns its failure value and leaves that exception pending.
struct JavaExceptionPending
{
};

// The text of one Java String for the duration of one native call, as a base String and as UTF-8.
// The text ends before the first U+0000. Made, used and destroyed on the calling thread within the
// call. A null string raises NullPointerException and throws JavaExceptionPending, and so does a
// string whose characters the virtual machine cannot hand out (OutOfMemoryError pending).
class JniString
{
public:
    JniString(JNIEnv* env, jstring string);
    JniString(const JniString&) = delete;
    JniString& operator=(const JniString&) = delete;
    ~JniString();

    const base::core::String& text() const noexcept { return text_; }
    // Zero-terminated standard UTF-8.
    const char* utf8() const noexcept { return utf8Characters_; }
    std::size_t utf8Length() const noexcept { return utf8_.size(); }

private:
    JNIEnv* env_;
    jstring string_;
    const jchar* characters_;
    base::core::String text_;
    base::core::String textReference_; // held by the UTF-8 part
    std::string utf8_;
    const char* utf8Characters_;
};

// The text of a Java String that may be null (nothing then), cut at U+0000 as JniString cuts it.
std::optional<base::core::String> optionalText(JNIEnv* env, jstring string);

} // namespace native
