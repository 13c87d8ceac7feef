// The core module against its data: the registry of its classes and enumerations, the three
// initialisation passes, the module table and installation.

#include "EngineTestModel.h"
#include "SchemaData.h"

#include "kavel_common_atoms/KavelCommonAtomsModule.h"
#include "kavel_core/AccentRate.h"
#include "kavel_core/EngineObject.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_core/Track.h"

#include "olvest/core/definitions/ClassDefinition.h"
#include "olvest/core/definitions/EnumDefinition.h"
#include "olvest/core/objects/ModelObject.h"
#include "olvest/core/schema/CoreModuleDefinition.h"
#include "olvest/core/testing/TestModule.h"
#include "olvest/core/testing/TestText.h"

#include <gtest/gtest.h>

#include <string>

namespace model::test {
namespace {

using kvl::core::KavelCoreModule;
using olvest::core::ClassDefinition;
using olvest::core::test::text;

KavelCoreModule& coreModule()
{
    engineModel();
    return *KavelCoreModule::get();
}

TEST(KavelCoreModule, registersEveryClassOfTheDataInItsOrder)
{
    const SchemaData& data = schemaData("kavel_core");
    KavelCoreModule& module = coreModule();
    ClassDefinition* object = engineModel().getCoreModule()->getObjectClass();
    EXPECT_EQ(olvest::core::moduleTable[KavelCoreModule::slot], &module);

    std::vector<std::string> registered;
    int abstract = 0, fromObject = 0;
    for (const auto& clazz : module.getClasses()) {
        const std::string name = text(clazz->getName());
        registered.push_back(name);
        const SchemaData::Class& expected = data.classes.at(name);
        EXPECT_EQ(clazz->getId(), expected.id) << name;
        EXPECT_EQ(clazz->isAbstract(), expected.abstract) << name;
        EXPECT_EQ(text(clazz->getQualifiedName()), "kavel_core." + name);
        EXPECT_EQ(clazz->getModule(), &module);
        EXPECT_EQ(engineModel().findClassById(expected.id), clazz.get()) << name;
        EXPECT_EQ(engineModel().findClassByQualifiedName(clazz->getQualifiedName()), clazz.get()) << name;
        ASSERT_NE(clazz->getSuperclass(), nullptr) << name;
        EXPECT_EQ(text(clazz->getSuperclass()->getName()), expected.superclass) << name;
        if (expected.superclass != "object")
            EXPECT_EQ(clazz->getSuperclass()->getModule(), &module) << name;
        // Every chain ends at the framework's root.
        const ClassDefinition* root = clazz.get();
        for (int depth = 0; root->getSuperclass() && depth < 64; ++depth)
            root = root->getSuperclass();
        EXPECT_EQ(root, object) << name;
        abstract += expected.abstract;
        fromObject += clazz->getSuperclass() == object;
    }
    EXPECT_EQ(registered, data.classOrder());
    EXPECT_EQ(registered.size(), 397u);
    EXPECT_EQ(abstract, 122);
    EXPECT_EQ(fromObject, 55);
    EXPECT_EQ(registered.front(), "numeric_value_atom");
    EXPECT_EQ(text(module.getEnums().front()->getName()), "timeline_selection_mode");

    EXPECT_EQ(text(engineModel().findClassById(144)->getName()), "track");
    EXPECT_EQ(engineModel().findClassByQualifiedName("kavel_core.track")->getId(), 144);
    EXPECT_EQ(engineModel().findClassByQualifiedName("track"), nullptr);
    EXPECT_EQ(module.findClassByName("track"), module.trackClass.get());
    // The module's own slots are the registered definitions.
    EXPECT_EQ(module.engineObjectClass.get(), module.findClassById(28));
    EXPECT_EQ(module.accentRateDefinition.get(), module.findEnumById(947));
}

TEST(KavelCoreModule, subclassListsFollowTheRegistrationOrder)
{
    const std::vector<std::string> order = schemaData("kavel_core").classOrder();
    KavelCoreModule& module = coreModule();
    for (const auto& clazz : module.getClasses()) {
        std::vector<std::string> expected, subclasses;
        for (const std::string& name : order)
            if (module.findClassByName(name.c_str())->getSuperclass() == clazz.get())
                expected.push_back(name);
        for (const ClassDefinition* subclass : clazz->getSubclasses())
            if (subclass->getModule() == &module) // the atom library's come after
                subclasses.push_back(text(subclass->getName()));
        EXPECT_EQ(subclasses, expected) << text(clazz->getName());
    }
}

TEST(KavelCoreModule, abstractClassesRefuseInstancesAndConcreteOnesMakeTheirOwn)
{
    for (const auto& clazz : coreModule().getClasses()) {
        const std::string name = text(clazz->getName());
        if (clazz->isAbstract()) {
            EXPECT_EQ(olvest::core::test::illegalState([&] { clazz->createInstance(); }),
                      "Illegal state: Cannot allocate an instance of a class that is abstract")
                << name;
            continue;
        }
        base::core::SmartPtr<olvest::core::ModelObject> object = clazz->createInstance();
        ASSERT_TRUE(object) << name;
        EXPECT_EQ(object->getDefinition(), clazz.get()) << name;
    }
}

// Each suite is a process of its own: these build their own models, so the module table starts
// empty.

TEST(KavelCoreModuleAlone, installingTheAtomLibraryAloneInstallsTheCoreModuleFirst)
{
    ASSERT_EQ(KavelCoreModule::get(), nullptr);
    base::core::SmartPtr<olvest::core::Model> model(new olvest::core::Model());
    kvl::common_atoms::KavelCommonAtomsModule::install(model.get());
    ASSERT_NE(KavelCoreModule::get(), nullptr);
    std::vector<std::string> modules;
    for (const auto& module : model->getModules())
        modules.push_back(text(module->getName()));
    EXPECT_EQ(modules, (std::vector<std::string>{"core", "kavel_core", "kavel_common_atoms"}));
    EXPECT_EQ(KavelCoreModule::get()->getModel(), model.get());
    // The atom library's classes derive from the core module's.
    EXPECT_EQ(model->findClassByQualifiedName("kavel_common_atoms.mix_atom")->getSuperclass()->getModule(),
              KavelCoreModule::get());
}

TEST(KavelCoreModuleShared, theAtomLibraryUsesAnInstalledCoreModuleAndTheTableEmptiesWithTheModel)
{
    base::core::SmartPtr<olvest::core::Model> model(new olvest::core::Model());
    KavelCoreModule::install(model.get());
    KavelCoreModule* core = KavelCoreModule::get();
    kvl::common_atoms::KavelCommonAtomsModule::install(model.get());
    EXPECT_EQ(KavelCoreModule::get(), core);
    EXPECT_EQ(model->moduleCount(), 3);
    model = nullptr;
    EXPECT_EQ(KavelCoreModule::get(), nullptr);
    EXPECT_EQ(kvl::common_atoms::KavelCommonAtomsModule::get(), nullptr);
}

} // namespace
} // namespace model::test
