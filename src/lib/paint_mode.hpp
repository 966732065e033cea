// How the web process paints, chosen once at start-up before it is spawned (it inherits the
// environment). The engine paints with the GPU from threads of its own; on a machine without a GPU
// that GL is Mesa's software rasteriser, which crashes the web process now and then when the
// machine is busy (seen under a virtual screen, where the open map and every unsaved change were
// lost with it). There the engine is told to paint with the CPU, which is no slower without a GPU.
// A choice the user made in the environment is left as it is.
#pragma once

#include <functional>

namespace trellune {

// Reads one environment variable; nullptr when unset.
using PaintEnv = std::function<const char*(const char* name)>;

// Whether the engine should paint with the CPU: the user has not chosen, and GL would be software
// (no GPU render node, or software GL asked for).
bool wants_cpu_painting(const PaintEnv& env, bool has_render_node);

// Whether this machine offers a GPU render node ("/dev/dri/renderD*").
bool has_gpu_render_node();

// Sets the engine's CPU painting switch when `wants_cpu_painting` says so; call before any thread starts.
void choose_paint_mode();

}  // namespace trellune
