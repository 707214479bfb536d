// Scene descriptions (assets/scenes/<name>.json) become the scene files
// "<name>.ccb" that CCBReader reads: an XML property list with the same tree.
// The description is checked on the way: the root holds "nodeGraph" (plus
// optional "fileType" and "fileVersion", written as "NodeBuilder" and 1 when
// absent); every node has a known "class", a "properties" object and an
// optional "children" array of nodes; JSON null has no property-list form.
// assets/README.md documents the format.
#pragma once

#include <string>

namespace bundler {

// The bundle file of a description: "scenes/title_ui.json" -> "title_ui.ccb".
std::string sceneOutputName(const std::string& relativePath);

// Reads and checks the description (named `displayName` in messages) and
// writes the scene file at `outPath`. Throws BundleError.
void writeScene(const std::string& path, const std::string& displayName, const std::string& outPath);
// The same from the description's text; answers the XML of the scene file.
std::string sceneFromText(const std::string& text, const std::string& displayName);

}  // namespace bundler
