// The library entry of onset-analyzer, its only export: Vamp hosts find the one plug-in here.
#include "vamp-plugins/onset-analyzer/OnsetAnalyzer.h"

#include "base/core/StandardStreams.h"

#include <vamp-sdk/PluginAdapter.h>

namespace {

// Made when the library is loaded, before any host call; it builds the descriptor and creates,
// drives and deletes the instances for the host.
Vamp::PluginAdapter<onset_analyzer::OnsetAnalyzer> onsetAnalyzerAdapter;

// The library carries its own copy of the base library, whose console streams are made at load
// and meant to live for the process: a host that unloads the library would lose them, once per
// load. They go when the library is unloaded, after every static object of the library (a
// destructor of the lowest priority runs last).
__attribute__((destructor(101))) void releaseOnUnload()
{
    base::core::releaseStandardStreams();
}

} // namespace

extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int vampApiVersion,
                                                               unsigned int index)
{
    if (vampApiVersion < 1 || index != 0)
        return nullptr;
    return onsetAnalyzerAdapter.getDescriptor();
}
