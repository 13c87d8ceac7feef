// The enumerations of the engine's model against their data, the lookups that the wire relies on,
// and the refusal of values that no enumeration has.

#include "EngineTestModel.h"
#include "SchemaData.h"

#include "kavel_core/AccentRate.h"
#include "kavel_core/AudioBusType.h"
#include "kavel_core/SampleBitDepth.h"
#include "kavel_preferences/PreferencesAudioBusType.h"

#include "olvest/core/attributes/EnumAttributeDefinition.h"
#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/definitions/ModuleDefinition.h"
#include "olvest/core/errors/IllegalArgumentException.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestText.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace model::test {
namespace {

using olvest::core::EnumDefinition;
using olvest::core::EnumValueDefinition;
using olvest::core::test::text;

// The modules compared with the schema data. Their 64, 21 and 12 enumerations add up to the 97
// that the whole model is expected to hold, so an enumeration registered by a further module shows
// up in that total.
const char* const engineModules[] = {"kavel_core", "kavel_common_atoms", "kavel_preferences"};

// Takes the name as module, dot, enumeration, and returns null when nothing has it; the tests
// below use that null as the sign of a refused name.
EnumDefinition* enumNamed(const std::string& qualifiedName)
{
    return engineModel().findEnumByQualifiedName(base::core::String(qualifiedName.c_str()));
}

TEST(Enumerations, everyEnumerationOfTheDataIsRegisteredWithItsValuesInOrder)
{
    std::map<std::string, std::pair<int, int>> counts; // module: enumerations, values
    for (const char* moduleName : engineModules) {
        const SchemaData& data = schemaData(moduleName);
        olvest::core::ModuleDefinition* module = engineModel().findModuleByName(moduleName);
        ASSERT_NE(module, nullptr) << moduleName;

        std::vector<std::string> registered;
        for (const auto& enumeration : module->getEnums())
            registered.push_back(text(enumeration->getName()));
        // Comparing the two lists as a whole catches a missing, an extra and a misplaced
        // enumeration in one check.
        EXPECT_EQ(registered, data.enumOrder()) << moduleName;

        for (const auto& enumeration : module->getEnums()) {
            const std::string name = text(enumeration->getName());
            const SchemaData::Enum& expected = data.enums.at(name);
            const std::string qualified = std::string(moduleName) + "." + name;
            EXPECT_EQ(enumeration->getId(), expected.id) << qualified;
            EXPECT_EQ(text(enumeration->getQualifiedName()), qualified);
            // The lookups by qualified name and by id, on the model and on the module, must lead
            // to the very same definition object, so pointers are compared rather than contents.
            EXPECT_EQ(enumNamed(qualified), enumeration.get());
            EXPECT_EQ(engineModel().findEnumById(expected.id), enumeration.get()) << qualified;
            EXPECT_EQ(module->findEnumById(expected.id), enumeration.get()) << qualified;

            // The count is asserted first because i also indexes expected.values, which has no
            // bounds check of its own.
            ASSERT_EQ(enumeration->getValueCount(), static_cast<std::int32_t>(expected.values.size()))
                << qualified;
            for (std::int32_t i = 0; i < enumeration->getValueCount(); ++i) {
                const EnumValueDefinition* value = enumeration->getValueAt(i);
                // i is the position in declaration order and not the ordinal; each expected entry
                // is a pair of the name and its ordinal.
                const auto& [valueName, ordinal] = expected.values[static_cast<std::size_t>(i)];
                EXPECT_EQ(text(value->getName()), valueName) << qualified;
                EXPECT_EQ(value->getValueId(), ordinal) << qualified << "." << valueName;
                EXPECT_EQ(value->getEnumDefinition(), enumeration.get());
                // Asking for each value's own ordinal and name and getting the same pointer back
                // also proves that neither repeats within an enumeration: of two values with one
                // ordinal, at least one would get the other's definition.
                EXPECT_EQ(enumeration->findValueById(ordinal), value) << qualified << "." << valueName;
                EXPECT_EQ(enumeration->findValueByName(value->getName()), value);
                // The static value object answers its enumeration's facts itself.
                EXPECT_EQ(text(value->getEnumValue()->getQualifiedEnumName()), qualified);
                EXPECT_EQ(value->getEnumValue()->getEnumId(), expected.id);
                EXPECT_EQ(text(value->getEnumValue()->toString()), valueName);
            }
            counts[moduleName].first += 1;
            counts[moduleName].second += enumeration->getValueCount();
        }
    }
    // Fixed totals catch what the comparison cannot: an enumeration or value lost from the data
    // and the model alike.
    EXPECT_EQ(counts["kavel_core"], std::make_pair(64, 292));
    EXPECT_EQ(counts["kavel_common_atoms"], std::make_pair(21, 96));
    EXPECT_EQ(counts["kavel_preferences"], std::make_pair(12, 36));
}

TEST(Enumerations, classesAndEnumerationsShareOneNumbering)
{
    // A set drops repeats while definitions counts every insertion, so the two sizes agree only if
    // no id is used twice.
    std::set<std::int32_t> ids;
    std::size_t definitions = 0;
    for (const auto* clazz : engineModel().getClasses()) {
        if (clazz->getModule() == engineModel().getCoreModule())
            continue; // the framework's own classes
        ids.insert(clazz->getId());
        ++definitions;
    }
    // Enumeration ids go into the same set as the class ids, so a clash between the two kinds
    // counts as well as one within a kind.
    for (const auto* enumeration : engineModel().getEnums()) {
        ids.insert(enumeration->getId());
        ++definitions;
        // An enumeration's id finds no class, and a class's qualified name finds no enumeration.
        EXPECT_EQ(engineModel().findClassById(enumeration->getId()), nullptr) << text(enumeration->getName());
    }
    EXPECT_EQ(ids.size(), definitions);
    EXPECT_EQ(engineModel().getEnums().size(), 97u);
    EXPECT_EQ(enumNamed("kavel_core.track"), nullptr);
}

// One lookup and what it must find: the value's name, or nothing.
struct Lookup
{
    const char* enumeration; // qualified name
    // Decides which lookup is called and so which of the two keys is read: number is ignored for
    // byName, and name for the other two.
    enum { byOrdinal, byName, byIndex } by;
    std::int32_t number;  // ordinal or index
    const char* name;     // by name
    const char* expected; // the value's name; null: none
    // Read only when expected is not null; rows that must find nothing carry a filler 0 here.
    std::int32_t expectedOrdinal;
};

TEST(Enumerations, awkwardLookups)
{
    // Position and ordinal differ in warp_mode: position 2 holds stretch_subbands with ordinal 3,
    // and position 3 holds repitch with ordinal 2. Position 4 is one past the last and must give
    // null rather than an error, as must -1; yet -1 as an ordinal is a real value of
    // timeline_grid.
    const Lookup cases[] = {
        // Negative ordinals and gaps.
        {"kavel_core.timeline_grid", Lookup::byOrdinal, -1, nullptr, "none", -1},
        {"kavel_core.timeline_grid", Lookup::byOrdinal, 1, nullptr, nullptr, 0},
        {"kavel_core.timeline_grid", Lookup::byOrdinal, 96, nullptr, "ninety_sixth", 96},
        // Declared out of ordinal order: the declaration order is the list's order.
        {"kavel_common_atoms.svf_filter_type", Lookup::byIndex, 0, nullptr, "bypass", 13},
        {"kavel_common_atoms.svf_filter_type", Lookup::byOrdinal, 8, nullptr, "lowpass24", 8},
        {"kavel_common_atoms.svf_filter_type", Lookup::byOrdinal, 9, nullptr, nullptr, 0},
        {"kavel_common_atoms.svf_filter_type", Lookup::byOrdinal, 10, nullptr, nullptr, 0},
        {"kavel_core.warp_mode", Lookup::byIndex, 2, nullptr, "stretch_subbands", 3},
        {"kavel_core.warp_mode", Lookup::byIndex, 3, nullptr, "repitch", 2},
        {"kavel_core.warp_mode", Lookup::byIndex, 4, nullptr, nullptr, 0},
        {"kavel_core.warp_mode", Lookup::byIndex, -1, nullptr, nullptr, 0},
        // Ordinals that start above 0.
        {"kavel_core.clip_automation_selector", Lookup::byOrdinal, 0, nullptr, nullptr, 0},
        {"kavel_core.clip_automation_selector", Lookup::byOrdinal, 1, nullptr, "absolute", 1},
        // Names are exact: case matters.
        {"kavel_common_atoms.svf_filter_resonance_mode", Lookup::byName, 0, "Q", "Q", 0},
        {"kavel_common_atoms.svf_filter_resonance_mode", Lookup::byName, 0, "q", nullptr, 0},
        {"kavel_common_atoms.svf_filter_resonance_mode", Lookup::byName, 0, "R2", "R2", 1},
        {"kavel_common_atoms.svf_filter_resonance_mode", Lookup::byName, 0, "r2", nullptr, 0},
        {"kavel_core.oversampling", Lookup::byName, 0, "OS1X", "OS1X", 0},
        {"kavel_core.oversampling", Lookup::byName, 0, "os1x", nullptr, 0},
        {"kavel_core.launch_quantization", Lookup::byName, 0, "default", "default", 0},
        {"kavel_core.launch_mode", Lookup::byName, 0, "", nullptr, 0},
        // Single values.
        {"kavel_core.launch_mode", Lookup::byIndex, 0, nullptr, "trigger", 0},
        {"kavel_common_atoms.buffer_reader_mode", Lookup::byOrdinal, 0, nullptr, "circular_buffer_delay", 0},
        {"kavel_common_atoms.buffer_writer_mode", Lookup::byOrdinal, 0, nullptr, "circular_buffer", 0},
    };
    for (const Lookup& lookup : cases) {
        // The key is spelled into each failure message. A std::string cannot be extended by a null
        // pointer, so rows without a name add an empty text.
        const std::string where = std::string(lookup.enumeration) + " " + std::to_string(lookup.number) +
                                  " " + (lookup.name ? lookup.name : "");
        EnumDefinition* enumeration = enumNamed(lookup.enumeration);
        ASSERT_NE(enumeration, nullptr) << where;
        EnumValueDefinition* found = lookup.by == Lookup::byOrdinal
                                         ? enumeration->findValueById(lookup.number)
                                     : lookup.by == Lookup::byName ? enumeration->findValueByName(lookup.name)
                                                                   : enumeration->getValueAt(lookup.number);
        // A row that expects nothing ends here, before the code below reads the name and ordinal
        // of what was found.
        if (!lookup.expected) {
            EXPECT_EQ(found, nullptr) << where;
            continue;
        }
        ASSERT_NE(found, nullptr) << where;
        EXPECT_EQ(text(found->getName()), lookup.expected) << where;
        EXPECT_EQ(found->getValueId(), lookup.expectedOrdinal) << where;
    }
    EXPECT_EQ(enumNamed("kavel_core.launch_mode")->getValueCount(), 1);
    // Qualified names are exact too, and a plain name is not a qualified one.
    EXPECT_EQ(enumNamed("kavel_core.Accent_rate"), nullptr);
    EXPECT_EQ(enumNamed("accent_rate"), nullptr);
    EXPECT_EQ(enumNamed("kavel_common_atoms.accent_rate"), nullptr);
    // The module's own lookup takes the plain name, which the model's lookup by qualified name has
    // just refused.
    EXPECT_EQ(engineModel().findModuleByName("kavel_core")->findEnumByName("accent_rate")->getId(), 947);
}

TEST(Enumerations, attributesStartAtAndResetToTheirDefaultElseTheFirstValue)
{
    struct Case
    {
        const char* clazz;
        const char* attribute;
        const char* expected;
    };
    // The first row's attribute has no default, so its expected value is the first of its
    // enumeration.
    const Case cases[] = {
        {"kavel_common_atoms.compare_atom", "comparison", "equal"},                     // no default
        {"kavel_common_atoms.decimal_event_filter_atom", "comparison", "greater_than"}, // ordinal 1
        {"kavel_core.audio_note_event", "warp_mode", "stretch"},
        {"kavel_core.rendering_task", "bit_depth", "int16"},
    };
    for (const Case& c : cases) {
        const olvest::core::ClassDefinition* clazz = engineModel().findClassByQualifiedName(c.clazz);
        ASSERT_NE(clazz, nullptr) << c.clazz;
        // The cast is unchecked: each row must name an enumeration attribute that exists in its
        // class.
        auto* attribute =
            static_cast<olvest::core::EnumAttributeDefinition*>(clazz->findMemberByName(c.attribute));
        base::core::SmartPtr<olvest::core::ModelObject> object = clazz->createInstance();
        object->bindRelationships();
        EXPECT_EQ(text(attribute->getValue(object.get())->getName()), c.expected) << c.clazz;
        const EnumDefinition* enumeration = attribute->getEnumDefinition();
        // Moves the attribute to the last value of its enumeration, so that the reset has
        // something to undo. Without this step the second check would pass even if resetToDefault
        // did nothing.
        attribute->setValueRaw(object.get(),
                               enumeration->getValueAt(enumeration->getValueCount() - 1)->getEnumValue());
        attribute->resetToDefault(object.get());
        EXPECT_EQ(text(attribute->getValue(object.get())->getName()), c.expected) << c.clazz;
    }
}

TEST(Enumerations, ordinalsThatNoValueHasAreRefused)
{
    auto* attribute = static_cast<olvest::core::EnumAttributeDefinition*>(
        engineModel().findClassByQualifiedName("kavel_core.rendering_task")->findMemberByName("bit_depth"));
    // The lookup returns the static value object itself, so its address is compared.
    EXPECT_EQ(attribute->valueForId(2), &kvl::core::SampleBitDepth::values[2]);
    // 3 lies directly above the ordinal 2 accepted above, -1 lies below zero, and 1 << 30 is
    // 1073741824, far above both.
    for (std::int32_t ordinal : {3, -1, 1 << 30}) {
        try {
            attribute->valueForId(ordinal);
            ADD_FAILURE() << ordinal;
        } catch (const olvest::core::UnknownEnumValueException& refused) {
            EXPECT_EQ(refused.getValueId(), ordinal);
            EXPECT_NE(text(refused.getMessage()).find("Unknown enum value"), std::string::npos);
        }
    }
}

TEST(Enumerations, valuesAreProcessWideObjectsOfTheirOwnClass)
{
    for (kvl::core::AccentRate& value : kvl::core::AccentRate::values) {
        EXPECT_EQ(text(value.getQualifiedEnumName()), "kavel_core.accent_rate");
        EXPECT_EQ(value.getEnumId(), 947);
    }
    EnumDefinition* accentRate = enumNamed("kavel_core.accent_rate");
    // The definition in the model refers to the static object and holds no copy, which is why code
    // may compare enumeration values by address.
    EXPECT_EQ(accentRate->findValueById(1)->getEnumValue(), &kvl::core::AccentRate::values[1]);
    EXPECT_EQ(accentRate->getModule(), engineModel().findModuleByName("kavel_core"));

    // Equal names and ordinals in two enumerations are still two values.
    const auto& coreMono = kvl::core::AudioBusType::values[0];
    const auto& preferencesMono = kvl::preferences::PreferencesAudioBusType::values[0];
    EXPECT_EQ(text(coreMono.getName()), text(preferencesMono.getName()));
    EXPECT_EQ(coreMono.getValueId(), preferencesMono.getValueId());
    // The two classes share the base EnumValue; the cast brings both pointers to that type, so
    // what is compared is the identity of the objects and not their equal names and ordinals.
    EXPECT_NE(static_cast<const olvest::core::EnumValue*>(&coreMono), &preferencesMono);
    EXPECT_EQ(text(coreMono.getQualifiedEnumName()), "kavel_core.audio_bus_type");
    EXPECT_EQ(text(preferencesMono.getQualifiedEnumName()), "kavel_preferences.preferences_audio_bus_type");

    // Counted holders come and go; the value stays.
    kvl::core::AccentRate& value = kvl::core::AccentRate::values[2];
    const auto before = value.referenceCount();
    {
        // Two holders, one made from the raw pointer and one copied from the first; leaving the
        // block must give back exactly what both took.
        base::core::SmartPtr<olvest::core::EnumValue> boxed(&value);
        base::core::SmartPtr<olvest::core::EnumValue> again(boxed);
    }
    EXPECT_EQ(value.referenceCount(), before);
    EXPECT_GE(before, 1);
    EXPECT_EQ(text(value.toString()), "rate_1_16");
}

} // namespace
} // namespace model::test
