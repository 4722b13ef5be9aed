#pragma once

// The fourth stage of the import: the surface remeshed to springs of an
// even length.

#include "model/import/TriangleSoup.h"

/// Remeshes the closed surface so that its edges are about `edgeLength`
/// long and its triangles nearly equilateral (splits, collapses, flips and
/// tangential smoothing on OpenMesh's half-edge mesh). Keeps the surface
/// closed and its orientation.
void remeshSurface(TriangleSoup& soup, double edgeLength);
