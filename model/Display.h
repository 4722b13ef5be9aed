#pragma once

/// What is shown of a world, as plain data: one definition for the
/// playground's keys, the shader renderer and the programs' drawing. It
/// stands below all three, as the camera's numbers do (model/Camera.h), so
/// the playground can switch it without including anything that draws; it
/// keeps the renderer's namespace, where both drawings read it.

namespace render {

/// What the skin's colour shows: nothing (the body's red), each node's
/// spring strain, or the net pressure on its faces.
enum class Colouring { None, Strain, Pressure };

/// What is shown of the world: the surface, the springs, the nodes, smooth
/// shading, the balls, the skin's colouring. The keys t, m, n, s, x switch
/// it; the world knows nothing of it.
struct Display {
    bool surface = true;   ///< the lit surface
    bool springs = false;  ///< the springs as grey lines
    bool nodes = false;    ///< an orange cube on every node
    bool smooth = true;    ///< per-node normals; otherwise each triangle flat
    bool balls = true;     ///< the falling balls (the heavy ball is always shown)
    Colouring colouring = Colouring::None;
};

}  // namespace render
