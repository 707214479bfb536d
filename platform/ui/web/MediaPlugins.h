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
// of links (under cachesDirectory()), no other folder is searched, and its
// registry is a file beside it. It sets the environment (call it in main(),
// before any thread starts) and loads nothing; the first of several calls
// alone counts. The links are made by linkMediaPlugins().
void confineMediaPlugins();

// Once confined, makes the folder hold a link to each allowed plugin found
// where the framework would have looked (the folders GST_PLUGIN_SYSTEM_PATH_1_0
// named before the confinement, else the framework's own folder), and nothing
// else. Call it before the framework starts in this process; another instance
// of the game may do the same at the same time. Does nothing unconfined. What
// cannot be linked is logged, and is missing: pages then play less, never more.
void linkMediaPlugins();

}  // namespace pf
