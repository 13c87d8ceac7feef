#include "kavel_core/RenderingTask.h"

namespace kvl::core {

void RenderingTask::finishedRendering(bool wasSuccessful)
{
    RenderingTaskBase::finishedRendering(wasSuccessful);
    finished_ = true;
}

} // namespace kvl::core
