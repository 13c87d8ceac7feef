/*
 * Builds one model on first request and hands out references to it, so the tests of a process
 * share its definitions.
 */
#include "EngineTestModel.h"

#include "kavel_common_atoms/KavelCommonAtomsModule.h"
#include "kavel_core/KavelCoreModule.h"
#include "kavel_engine_configuration/KavelEngineConfigurationModule.h"

namespace model::test {

olvest::core::Model& engineModel()
{
    static const base::core::SmartPtr<olvest::core::Model> model = [] {
        base::core::SmartPtr<olvest::core::Model> built(new olvest::core::Model());
        kvl::engine_configuration::KavelEngineConfigurationModule::install(built.get());
        kvl::core::KavelCoreModule::install(built.get());
        kvl::common_atoms::KavelCommonAtomsModule::install(built.get());
        return built;
    }();
    return *model;
}

kvl::core::KavelCoreModule& core()
{
    // Called for its effect: the install calls must have run before the core module is asked for
    // here.
    engineModel();
    return *kvl::core::KavelCoreModule::get();
}

} // namespace model::test
