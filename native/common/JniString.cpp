#include "native/common/JniString.h"

#include "native/common/JavaExceptions.h"

namespace native {

namespace {

// GetStringChars gives no terminator: the units are copied with one, so that fromWide stops at
// the string's end or at its first U+0000, whichever comes first.
base::core::String textOf(const jchar* characters, jsize length)
{
    std::u16string units(reinterpret_cast<const char16_t*>(characters), static_cast<std::size_t>(length));
    return base::core::String::fromWide(units.c_str());
}

} // namespace

JniString::JniString(JNIEnv* env, jstring string)
    : env_(env), string_(string), characters_(nullptr), utf8Characters_(nullptr)
{
    if (!string) {
        throwJavaException(env, "java/lang/NullPointerException", "null string");
        throw JavaExceptionPending{};
    }
    characters_ = env->GetStringChars(string, nullptr);
    if (!characters_)
        throw JavaExceptionPending{};
    try {
        text_ = textOf(characters_, env->GetStringLength(string));
        textReference_ = text_;
        utf8_ = textReference_.toUtf8();
        utf8Characters_ = utf8_.c_str();
    } catch (...) {
        env->ReleaseStringChars(string_, characters_);
        throw;
    }
}

JniString::~JniString()
{
    utf8_.clear();
    textReference_ = base::core::String();
    env_->ReleaseStringChars(string_, characters_);
}

std::optional<base::core::String> optionalText(JNIEnv* env, jstring string)
{
    if (!string)
        return std::nullopt;
    return JniString(env, string).text();
}

} // namespace native
