// The core and common-atoms modules against their data: the registry of their classes, the three
// initialisation passes, the module table and installation.

#include "EngineTestModel.h"
#include "SchemaData.h"

#include "kavel_common_atoms/KavelCommonAtomsModule.h"
#include "kavel_common_atoms/LossyIntegratorAtom.h"
#include "kavel_common_atoms/MixMode.h"
#include "kavel_common_atoms/UserConfigurableProcessingDelayPlaceholderComponent.h"
#include "kavel_core/AccentRate.h"
#include "kavel_core/EngineObject.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/Track.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/definitions/ModuleTable.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/core/testing/TestText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace model::test {
namespace {

using kvl::core::KavelCoreModule;
using olvest::core::ClassDefinition;
using olvest::core::test::text;

// Calls engineModel() for its effect, since get() reads the module table and yields null while no
// module is installed there. Dereferencing the result is valid because the shared model has been
// built by then.
KavelCoreModule& coreModule()
{
    engineModel();
    return *KavelCoreModule::get();
}

// One schema module of the engine's model, with the figures that its data must come to.
struct RegistryCase
{
    const char* module;
    // A function rather than a module pointer, because the table of cases is initialised before
    // main, when no module need exist yet. The captureless lambdas below convert to it, and the
    // model is built when a test first calls one.
    olvest::core::ModuleDefinition* (*installed)();
    std::size_t classes;
    int abstract;
    // Counts the classes whose direct superclass is the framework's root. The others derive from a
    // class of the same module or of a required one.
    int fromObject;
    const char* firstClass;
    const char* firstEnum;
    std::vector<std::string> required; // besides the framework's "core"
};

// GoogleTest prints a parameter through this operator, so a failing case shows its module's name
// instead of the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const RegistryCase& c)
{
    return out << c.module;
}

// The figures are written out by hand beside the schema data. Comparing registry and data alone
// would still pass if both lost the same class; a fixed count would not. For kavel_core, 397
// classes with 122 abstract leave 275 that must produce instances in the test further down.
const RegistryCase registryCases[] = {
    {.module = "kavel_core",
     .installed = [] { return static_cast<olvest::core::ModuleDefinition*>(&coreModule()); },
     .classes = 397,
     .abstract = 122,
     .fromObject = 55,
     .firstClass = "numeric_value_atom",
     .firstEnum = "timeline_selection_mode",
     .required = {}},
    {.module = "kavel_common_atoms",
     .installed =
         [] {
             engineModel();
             return static_cast<olvest::core::ModuleDefinition*>(
                 kvl::common_atoms::KavelCommonAtomsModule::get());
         },
     .classes = 164,
     .abstract = 16,
     .fromObject = 4,
     .firstClass = "svf_filter_atom",
     .firstEnum = "svf_filter_resonance_mode",
     .required = {"kavel_core"}},
};

class SchemaModuleRegistry : public ::testing::TestWithParam<RegistryCase>
{
};

// One pass over the registered classes checks each against its schema entry and collects the names
// and two tallies. The comparisons after the loop then cover what no single class can show: the
// order, the totals and the first entries.
TEST_P(SchemaModuleRegistry, registersEveryClassOfTheDataInItsOrder)
{
    const RegistryCase& c = GetParam();
    const SchemaData& data = schemaData(c.module);
    olvest::core::ModuleDefinition& module = *c.installed();
    ClassDefinition* object = engineModel().getCoreModule()->getObjectClass();
    EXPECT_EQ(text(module.getName()), c.module);

    std::vector<std::string> registered;
    int abstract = 0, fromObject = 0;
    for (const auto& clazz : module.getClasses()) {
        const std::string name = text(clazz->getName());
        registered.push_back(name);
        const SchemaData::Class& expected = data.classes.at(name);
        EXPECT_EQ(clazz->getId(), expected.id) << name;
        EXPECT_EQ(clazz->isAbstract(), expected.abstract) << name;
        EXPECT_EQ(text(clazz->getQualifiedName()), std::string(c.module) + "." + name);
        EXPECT_EQ(clazz->getModule(), &module);
        // Identity is compared, not just the name: lookup by id and by qualified name must both
        // lead back to the very definition that the module owns.
        EXPECT_EQ(engineModel().findClassById(expected.id), clazz.get()) << name;
        EXPECT_EQ(engineModel().findClassByQualifiedName(clazz->getQualifiedName()), clazz.get()) << name;
        // A superclass of the module's own may register after its subclass; the others are the
        // framework's root or a required module's.
        ASSERT_NE(clazz->getSuperclass(), nullptr) << name;
        EXPECT_EQ(text(clazz->getSuperclass()->getName()), expected.superclass) << name;
        if (data.classes.count(expected.superclass)) {
            EXPECT_EQ(clazz->getSuperclass()->getModule(), &module) << name;
        } else if (expected.superclass != "object") {
            // The kavel_core case requires nothing, so at(0) would throw there and fail the test:
            // its superclasses must be its own classes or "object". For kavel_common_atoms the
            // owner must be kavel_core.
            EXPECT_EQ(text(clazz->getSuperclass()->getModule()->getName()), c.required.at(0)) << name;
        }
        // Every chain ends at the framework's root.
        const ClassDefinition* root = clazz.get();
        // The bound ends the walk even if superclass links form a cycle. After 64 steps the walk
        // would stand on some class other than the root, and the expectation below would fail
        // instead of the test hanging.
        for (int depth = 0; root->getSuperclass() && depth < 64; ++depth)
            root = root->getSuperclass();
        EXPECT_EQ(root, object) << name;
        abstract += expected.abstract;
        // The comparison adds 1 when true. It uses the registered link, while the abstract tally
        // adds up the data's flag, which was matched to the registered one above.
        fromObject += clazz->getSuperclass() == object;
    }
    // Comparing whole vectors catches a missing, extra, repeated or misplaced class at once.
    EXPECT_EQ(registered, data.classOrder());
    EXPECT_EQ(registered.size(), c.classes);
    EXPECT_EQ(abstract, c.abstract);
    EXPECT_EQ(fromObject, c.fromObject);
    EXPECT_EQ(registered.front(), c.firstClass);
    EXPECT_EQ(text(module.getEnums().front()->getName()), c.firstEnum);

    std::vector<std::string> required;
    for (const auto& other : module.getRequiredModules())
        if (other.get() != engineModel().getCoreModule())
            required.push_back(text(other->getName()));
    EXPECT_EQ(required, c.required);
}

// Checks the superclass links from the other end. For each class it scans the data's order and
// keeps the names whose superclass is that class; the class's own subclass list must hold the same
// names in the same sequence. A class without subclasses compares two empty lists.
TEST_P(SchemaModuleRegistry, subclassListsFollowTheRegistrationOrder)
{
    const std::vector<std::string> order = schemaData(GetParam().module).classOrder();
    olvest::core::ModuleDefinition& module = *GetParam().installed();
    for (const auto& clazz : module.getClasses()) {
        std::vector<std::string> expected, subclasses;
        for (const std::string& name : order)
            if (module.findClassByName(name.c_str())->getSuperclass() == clazz.get())
                expected.push_back(name);
        for (const ClassDefinition* subclass : clazz->getSubclasses())
            if (subclass->getModule() == &module) // a later module's come after
                subclasses.push_back(text(subclass->getName()));
        EXPECT_EQ(subclasses, expected) << text(clazz->getName());
    }
}

TEST_P(SchemaModuleRegistry, abstractClassesRefuseInstancesAndConcreteOnesMakeTheirOwn)
{
    for (const auto& clazz : GetParam().installed()->getClasses()) {
        const std::string name = text(clazz->getName());
        if (clazz->isAbstract()) {
            EXPECT_EQ(olvest::core::test::illegalState([&] { clazz->createInstance(); }),
                      "Illegal state: Cannot allocate an instance of a class that is abstract")
                << name;
            continue;
        }
        base::core::SmartPtr<olvest::core::ModelObject> object = clazz->createInstance();
        ASSERT_TRUE(object) << name;
        // A non-null object is not enough: a class wired to its superclass's factory would also
        // return one, but with another definition.
        EXPECT_EQ(object->getDefinition(), clazz.get()) << name;
    }
}

// The module's name becomes the suffix of the test name, as in
// EngineModel/SchemaModuleRegistry.subclassListsFollowTheRegistrationOrder/kavel_core. It must
// therefore be unique among the cases and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EngineModel, SchemaModuleRegistry, ::testing::ValuesIn(registryCases),
                         [](const auto& info) { return std::string(info.param.module); });

TEST(KavelCoreModule, findsItsDefinitionsByIdAndQualifiedName)
{
    KavelCoreModule& module = coreModule();
    EXPECT_EQ(olvest::core::moduleTable[KavelCoreModule::slot], &module);
    EXPECT_EQ(text(engineModel().findClassById(144)->getName()), "track");
    EXPECT_EQ(engineModel().findClassByQualifiedName("kavel_core.track")->getId(), 144);
    // The model's lookup needs the module prefix, whereas the module's own lookup on the next line
    // takes the bare name.
    EXPECT_EQ(engineModel().findClassByQualifiedName("track"), nullptr);
    EXPECT_EQ(module.findClassByName("track"), module.trackClass.get());
    // The module's own slots are the registered definitions.
    EXPECT_EQ(module.engineObjectClass.get(), module.findClassById(28));
    EXPECT_EQ(module.accentRateDefinition.get(), module.findEnumById(947));
}

TEST(KavelCommonAtomsModule, findsItsDefinitionsByIdAndQualifiedName)
{
    engineModel();
    kvl::common_atoms::KavelCommonAtomsModule& module = *kvl::common_atoms::KavelCommonAtomsModule::get();
    EXPECT_EQ(olvest::core::moduleTable[kvl::common_atoms::KavelCommonAtomsModule::slot], &module);
    EXPECT_EQ(engineModel().findClassById(351), module.lossyIntegratorAtomClass.get());
    EXPECT_EQ(engineModel().findClassByQualifiedName("kavel_common_atoms.lossy_integrator_atom"),
              module.lossyIntegratorAtomClass.get());
    EXPECT_EQ(engineModel().findClassByQualifiedName("lossy_integrator_atom"), nullptr);
    EXPECT_EQ(module.findEnumById(973), module.mixModeDefinition.get());
    EXPECT_EQ(text(module.mixModeDefinition->getName()), "mix_mode");
    // Registered 24th, before its superclass (1437), which is registered 59th.
    const ClassDefinition* placeholder = module.findClassById(1438);
    // Stops the test here on a failed lookup, since the lines below dereference the pointer.
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder, module.userConfigurableProcessingDelayPlaceholderComponentClass.get());
    EXPECT_EQ(placeholder->getSuperclass(), module.processingDelayPlaceholderComponentClass.get());
    EXPECT_EQ(placeholder->getSuperclass()->getId(), 1437);
}

// These build models of their own: the module table is set aside for them and put back after,
// since the other suites of the same process keep using the shared engine model's modules.
class ModuleTableAside : public ::testing::Test
{
protected:
    void SetUp() override { olvest::core::moduleTable.fill(nullptr); }
    // Runs after the test body has returned, so the body's local model is already gone. That order
    // matters: a dying model empties its table entries, which would undo a restore made earlier.
    void TearDown() override { olvest::core::moduleTable = saved_; }

private:
    // Copied while the fixture is constructed, which GoogleTest does before SetUp clears the
    // table. Each test gets a new fixture and so a new copy.
    const std::array<olvest::core::ModuleDefinition*, 8> saved_ = olvest::core::moduleTable;
};
using KavelCoreModuleAlone = ModuleTableAside;
using KavelCoreModuleShared = ModuleTableAside;

TEST_F(KavelCoreModuleAlone, installingTheAtomLibraryAloneInstallsTheCoreModuleFirst)
{
    // Confirms the starting point: with a core module already in the table, the check after the
    // install would prove nothing.
    ASSERT_EQ(KavelCoreModule::get(), nullptr);
    base::core::SmartPtr<olvest::core::Model> model(new olvest::core::Model());
    kvl::common_atoms::KavelCommonAtomsModule::install(model.get());
    ASSERT_NE(KavelCoreModule::get(), nullptr);
    std::vector<std::string> modules;
    for (const auto& module : model->getModules())
        modules.push_back(text(module->getName()));
    EXPECT_EQ(modules, (std::vector<std::string>{"core", "kavel_core", "kavel_common_atoms"}));
    // The installed module must belong to this local model, not to the shared one.
    EXPECT_EQ(KavelCoreModule::get()->getModel(), model.get());
    const auto& required = kvl::common_atoms::KavelCommonAtomsModule::get()->getRequiredModules();
    EXPECT_NE(std::find_if(required.begin(), required.end(),
                           [](const auto& module) { return module.get() == KavelCoreModule::get(); }),
              required.end());
    // The atom library's classes derive from the core module's.
    EXPECT_EQ(model->findClassByQualifiedName("kavel_common_atoms.mix_atom")->getSuperclass()->getModule(),
              KavelCoreModule::get());
}

TEST_F(KavelCoreModuleShared, theAtomLibraryUsesAnInstalledCoreModuleAndTheTableEmptiesWithTheModel)
{
    base::core::SmartPtr<olvest::core::Model> model(new olvest::core::Model());
    KavelCoreModule::install(model.get());
    KavelCoreModule* core = KavelCoreModule::get();
    kvl::common_atoms::KavelCommonAtomsModule::install(model.get());
    // The same pointer before and after shows that the second install reused the module. The count
    // of 3 agrees: "core", "kavel_core" and "kavel_common_atoms"; a second core module would make
    // it 4.
    EXPECT_EQ(KavelCoreModule::get(), core);
    EXPECT_EQ(model->moduleCount(), 3);
    // Releasing the model takes its modules with it, so the saved pointer must not be dereferenced
    // from here on; the checks below read the table instead.
    model = nullptr;
    EXPECT_EQ(KavelCoreModule::get(), nullptr);
    EXPECT_EQ(kvl::common_atoms::KavelCommonAtomsModule::get(), nullptr);
}

} // namespace
} // namespace model::test
