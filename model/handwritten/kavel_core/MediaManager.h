#pragma once

#include "kavel_core/MediaManagerBase.h"

namespace engine {
class MediaManager;
}

namespace kvl::core {

// One of the document's lists of sample reference prime locations. A location inserted into it
// connects to the engine's media (SampleReferencePrimeLocation::connectMedia). Model thread.
class MediaManager : public MediaManagerBase
{
public:
    using MediaManagerBase::MediaManagerBase;

    void insertPrimeLocation(SampleReferencePrimeLocation* item, std::int32_t index) override;
    // Connects every location of the list to `media` (a document read whole, whose objects were
    // read before any engine context could be reached).
    void connectPrimeLocations(engine::MediaManager& media);
};

} // namespace kvl::core
