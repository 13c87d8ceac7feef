#pragma once

#include "pluginhost/lib/PluginHostNotifications.h"
#include "pluginhost/lib/PluginHostReplies.h"
#include "pluginhost/lib/PluginInstance.h"
#include "pluginhost/lib/PluginInstanceState.h"

#include "base/core/OutputStream.h"
#include "base/core/String.h"

#include <functional>

// The tool actions' shared pieces: which files are plug-in libraries, the walk over a tree of
// them, and the text printers of the host's data (every line flushed as it is written).
namespace pluginhost {

// The last path element ends with ".so", letter case as it stands ("Synth.SO" is no library).
bool isPluginLibraryFile(const base::core::String& path);

// Calls visit for every library at or below the portable path, depth first, in the order the file
// system lists each folder. A folder reached again through a link below itself is not entered
// twice: a link loop ends the walk of that branch. Unreadable folders are empty.
void forEachPluginLibrary(const base::core::String& path,
                          const std::function<void(const base::core::String&)>& visit);

// One metadata block; false when a query or a write threw (the lines so far stay written).
bool printPluginMetaData(PluginInstance& instance, base::core::OutputStream& out,
                         const base::core::String* subPluginName);

void printParameterInfo(const ParameterInfo& info, base::core::OutputStream& out);
void printPrograms(const PluginInstanceState& state, base::core::OutputStream& out);
void printCreatePluginInstanceReply(const CreatePluginInstanceReply& reply, base::core::OutputStream& out);
void printNotificationHeader(const PluginHostNotification& notification, base::core::OutputStream& out);
void printUpdateParameterNotification(const UpdateParameterNotification& notification,
                                      base::core::OutputStream& out);
void printUpdateParameterDisplayNotification(const UpdateParameterDisplayNotification& notification,
                                             base::core::OutputStream& out);
void printBeginOrEndEditParameterNotification(const BeginOrEndEditParameterNotification& notification,
                                              base::core::OutputStream& out);

} // namespace pluginhost
