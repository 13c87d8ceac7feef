#pragma once

#include "kavel_core/SampleReferencePrimeLocationBase.h"

#include "engine/mirror/sampling/SampleReferencePrimeLocationNode.h"

#include <memory>
#include <vector>

namespace kvl::core {

// A sample file whose named blocks the engine keeps loaded, with or without subbands. Its engine
// side (SampleReferencePrimeLocationNode) belongs to the media manager of the engine process that
// serves the document, which the object reaches through its tree: it is made when the object is
// connected (connectMedia: by its media manager when inserted, and by the document client for a
// document read whole), and takes the path, the ranges and the subband wish as read then. From then
// on the ranges and the wish follow the application's changes; a bad range list is refused and
// reported there, the old ranges kept. Deleting the object lets the engine side go through the
// media queue. Model thread.
class SampleReferencePrimeLocation : public SampleReferencePrimeLocationBase
{
public:
    using SampleReferencePrimeLocationBase::SampleReferencePrimeLocationBase;
    ~SampleReferencePrimeLocation() override;

    void afterRead(const olvest::core::ReadOptions& options) override;
    void applyInterleavedBlockRanges(const std::vector<std::int32_t>& value) override;
    void applyWantSubBandData(bool value) override;

    // Makes the engine side once the object has been read and a media manager can be reached
    // (`media`, else the one of the engine context above the object); false while neither holds.
    bool connectMedia(engine::MediaManager* media = nullptr);
    // The engine side, null until connected.
    const mirror::SampleReferencePrimeLocationNode* node() const noexcept { return node_.get(); }

private:
    std::unique_ptr<mirror::SampleReferencePrimeLocationNode> node_;
    bool read_ = false;
};

} // namespace kvl::core
