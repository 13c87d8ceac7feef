/*
 * Keeps one box and one text for each bool value in function-local statics, which are built once,
 * on first use, even when several threads ask together.
 */
#include "base/core/BoolObject.h"

namespace base::core {

namespace {

const String& trueText()
{
    static const String text = String::fromUtf8("true");
    return text;
}

const String& falseText()
{
    static const String text = String::fromUtf8("false");
    return text;
}

// Built during static initialisation, before main, whatever code asks first.
[[maybe_unused]] const bool sharedBoxesBuilt = (BoolObject::trueObject(), BoolObject::falseObject(), true);

} // namespace

String BoolObject::toString() const
{
    return value_ ? trueText() : falseText();
}

const SmartPtr<BoolObject>& BoolObject::trueObject() noexcept
{
    // The function is noexcept, so an exception while the box is first built would end the
    // process.
    static const SmartPtr<BoolObject> box(new BoolObject(true));
    return box;
}

const SmartPtr<BoolObject>& BoolObject::falseObject() noexcept
{
    static const SmartPtr<BoolObject> box(new BoolObject(false));
    return box;
}

} // namespace base::core
