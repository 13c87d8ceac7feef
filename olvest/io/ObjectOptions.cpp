/*
 * Supplies the property filters and shared option objects that decide what a read or write of an
 * object graph includes, and the fallbacks for external references. Each accessor builds its
 * object on the first call, pins it with an extra count and hands out the same object from then
 * on. Writing treats no object as external until a subclass says otherwise, and reading refuses an
 * external reference with an exception that carries its text.
 */
#include "olvest/io/ObjectOptions.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/errors/IllegalState.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/relationships/RelationshipDefinition.h"

#include "base/core/StringBuilder.h"

namespace olvest::core {

using base::core::String;

namespace {

bool unflagged(const PropertyDefinition* property)
{
    // The whole flag value is compared, so one set bit of any meaning leaves the property out.
    return property->getFlags() == 0;
}
bool every(const PropertyDefinition*)
{
    return true;
}

String invalidReferenceMessage(const RelationshipDefinition* relationship, const String& reference)
{
    base::core::StringBuilder text("Invalid external reference ");
    text.appendString(reference);
    text.append(" for relationship ");
    text.appendString(relationship->getName());
    text.append(" in class ");
    text.appendString(relationship->getOwnerClass()->getQualifiedName());
    text.append(".");
    return text.toString();
}

// Options objects are counted; these are never released.
template <class Options> const Options& immortal(Options* options)
{
    // This count belongs to nobody and is never given back, so a SmartPtr that wraps the shared
    // object for a while cannot delete it when it lets go.
    options->addReference();
    return *options;
}

} // namespace

bool WriteOptions::isObjectExternal(ModelObject*, ModelObject*) const
{
    return false;
}

String WriteOptions::getExternalReference(ModelObject*, ModelObject*) const
{
    static ReportSite site{"WriteOptions", __LINE__};
    reportIllegalState("getExternalReference needs to be overridden if isObjectExternal returns true", site);
    // Reached when the report returns instead of throwing.
    return String();
}

base::core::SmartPtr<ModelObject>
ReadOptions::resolveExternalReference(const RelationshipDefinition* relationship,
                                      const String& reference) const
{
    throw InvalidExternalReferenceException(relationship, reference);
}

InvalidExternalReferenceException::InvalidExternalReferenceException(
    const RelationshipDefinition* relationship, const String& reference)
    : PropertyException(invalidReferenceMessage(relationship, reference), relationship), reference_(reference)
{
}

const WriteOptions& defaultWriteOptions()
{
    static const WriteOptions& options = immortal(new WriteOptions(
        [](ModelObject*, const PropertyDefinition* property) { return unflagged(property); }));
    return options;
}

const WriteOptions& changedValuesWriteOptions()
{
    static const WriteOptions& options =
        immortal(new WriteOptions([](ModelObject* object, const PropertyDefinition* property) {
            // The order matters: isDefaultValue is asked only of a property that has a default.
            // With a default of 5, an object holding 5 omits the property and one holding 6 writes
            // it; an unflagged property without a default is always written.
            return unflagged(property) && !(property->hasDefaultValue() && property->isDefaultValue(object));
        }));
    return options;
}

const WriteOptions& allPropertiesWriteOptions()
{
    static const WriteOptions& options = immortal(
        new WriteOptions([](ModelObject*, const PropertyDefinition* property) { return every(property); }));
    return options;
}

const ReadOptions& defaultReadOptions()
{
    static const ReadOptions& options = immortal(new ReadOptions(unflagged));
    return options;
}

const ReadOptions& allPropertiesReadOptions()
{
    static const ReadOptions& options = immortal(new ReadOptions(every));
    return options;
}

} // namespace olvest::core
