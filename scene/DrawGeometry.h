#pragma once

// The geometry scene/Draw.cpp draws from, shared with whatever must draw
// exactly the same (the draw benchmark's bare loop).

/// The ball sphere: bands from pole to pole, quads around.
constexpr int kSphereSlices = 24;
constexpr int kSphereStacks = 24;
/// Balls are drawn slightly smaller than they collide, so a ball resting in
/// the body does not seem to cut into the surface.
constexpr double kBallDrawScale = 0.97;

/// Cosine and sine of the ring and band angles of the ball sphere, worked
/// out once: every ball of every frame uses the same table.
struct SphereTable {
    double ringZ[kSphereStacks + 1], ringRadius[kSphereStacks + 1];
    double cosPhi[kSphereSlices + 1], sinPhi[kSphereSlices + 1];
};
/// The table, made on first use.
const SphereTable& sphereTable();

/// A corner of the textured floor: texture coordinates, and its place on
/// the floor (y = 0) in model units.
struct FloorCorner {
    float s, t, x, z;
};
/// The textured floor: 20 x 20 model units, the image repeated 3 x 5
/// times, corners in drawing order.
constexpr FloorCorner kTexturedFloor[4] = {
    {0.0f, 0.0f, -10.0f, -10.0f}, {0.0f, 5.0f, -10.0f, 10.0f}, {3.0f, 5.0f, 10.0f, 10.0f}, {3.0f, 0.0f, 10.0f, -10.0f}};
