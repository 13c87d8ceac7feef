// The library entry of onset-analyzer, its only export: Vamp hosts find the one plug-in here.
#include "vamp-plugins/onset-analyzer/OnsetAnalyzer.h"

#include <vamp-sdk/PluginAdapter.h>

namespace {

// Made when the library is loaded, before any host call; it builds the descriptor and creates,
// drives and deletes the instances for the host.
Vamp::PluginAdapter<onset_analyzer::OnsetAnalyzer> onsetAnalyzerAdapter;

} // namespace

extern "C" const VampPluginDescriptor* vampGetPluginDescriptor(unsigned int vampApiVersion,
                                                               unsigned int index)
{
    if (vampApiVersion < 1 || index != 0)
        return nullptr;
    return onsetAnalyzerAdapter.getDescriptor();
}
