// The plugins of the web engine's media framework. Pages play sound and video
// with GStreamer inside their own processes, where whatever a plugin opens
// escapes the engine's gate and content rules. Confined, the framework loads
// only the plugins that demux, decode, convert and play, from a folder of
// links of the game's own with a registry of its own: none that reaches the
// network, or that sends the player on to another location (as a QuickTime
// reference movie does), is there.
#pragma once

namespace pf {

// Confines the media framework of this process and of every process it
// starts: the framework's folder of system plugins becomes the game's folder
// of links (under cachesDirectory()), no other folder is searched, its
// registry is a file beside it, and the framework's variables that would
// widen what it loads (a registry trusted without a look at its folders, a
// plugin scanner of another's choosing, changed ranks) are cleared. It sets
// the environment (call it in main(), before any thread starts) and loads
// nothing; the first of several calls alone counts. Called at start, it also
// marks this instance as running until it ends and, when no other instance
// runs, removes the registry and link temporaries a killed run left behind.
// The links are made by linkMediaPlugins().
void confineMediaPlugins();

// Once confined, makes the folder hold a link to each allowed plugin found
// where the framework would have looked (the folders GST_PLUGIN_SYSTEM_PATH_1_0
// named before the confinement, else the framework's own folder), and nothing
// else. Call it before the framework starts in this process; another instance
// of the game may do the same at the same time. Whether pages may play sound
// and video: false, said in one line, when the folder cannot be made to hold
// the allowed links alone (what is there cannot be removed, or there is no
// folder); true unconfined. An allowed plugin that cannot be linked is
// missing, said in one line for all: pages then play less, never more.
bool linkMediaPlugins();

}  // namespace pf
