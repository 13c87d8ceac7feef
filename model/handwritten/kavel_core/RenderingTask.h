#pragma once

#include "kavel_core/RenderingTaskBase.h"

namespace kvl::core {

// A queued render of the document. The engine marks it finished once it has reported the end of
// the task, successful or not, so that a later pass over the queue leaves it alone.
class RenderingTask : public RenderingTaskBase
{
public:
    using RenderingTaskBase::RenderingTaskBase;

    // Sends "finished_rendering" to the application, then marks the task finished.
    void finishedRendering(bool wasSuccessful) override;
    bool isFinished() const noexcept { return finished_; }

private:
    bool finished_ = false;
};

} // namespace kvl::core
