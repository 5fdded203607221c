#pragma once
// How the web engine paints. Where the desktop has no GPU render node, its GL is a software
// one, and painting through it costs about twice the web process's memory and a third more
// processor time than the engine's own processor painting; compositing, and with it the blur
// behind dialogs, stays either way.
#include <filesystem>

namespace shell {

// Whether dri holds a render node ("renderD…").
bool has_render_node(const std::filesystem::path& dri);

// Asks the engine for processor painting when there is no render node under dri and the user
// has not chosen for himself (WEBKIT_SKIA_ENABLE_CPU_RENDERING set). Changes the environment:
// call it before any thread starts, since the web processes inherit what it sets.
void choose_painting(const std::filesystem::path& dri = "/dev/dri");

}  // namespace shell
