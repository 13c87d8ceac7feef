#pragma once

#include "olvest/core/definitions/Model.h"

namespace kvl::core {
class KavelCoreModule;
}

namespace model::test {

// The engine's model as the engine process builds it: the engine-configuration module (which
// installs the preferences module first), then the core module, then the common-atoms module.
// Built on first use, kept for the life of the test process.
olvest::core::Model& engineModel();

// The core module of engineModel().
kvl::core::KavelCoreModule& core();

} // namespace model::test
