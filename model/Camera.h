#pragma once

#include <cmath>

// The programs' camera as numbers only: where the eye stands and how the
// camera keys move it. Below the drawings, so that the playground, which
// moves and records the camera, needs nothing that draws.

/// Camera units per model unit.
constexpr float kViewSceneScale = 35.0f;
/// The window size the programs ask for at start; the projection keeps its
/// aspect ratio whatever size the picture really has.
constexpr int kViewWidth = 1024;
constexpr int kViewHeight = 768;
/// Vertical field of view in degrees, and the clipping planes in camera units.
constexpr double kViewFieldOfView = 40.0;
constexpr double kViewNearPlane = 50.0;
constexpr double kViewFarPlane = 5000.0;
/// The point the eye looks at, in camera units: above the middle of the
/// floor, where the programs' bodies stand.
constexpr double kViewLookAt[3] = {0.0, 40.0, 0.0};

/// What one press of a camera key moves: the height and the distance in
/// camera units, the angle in radians (about 5.7 degrees).
constexpr double kCameraHeightStep = 5.0;
constexpr double kCameraDistanceStep = 4.0;
constexpr double kCameraAngleStep = 0.1;

/// The viewer's eye: it stands `distance` from the vertical axis, at
/// `height`, turned `angle` radians from the +z side towards +x, and looks at
/// kViewLookAt. The keys move it without limits.
struct Camera {
    float distance = 300.0f;
    float height = 200.0f;
    float angle = 0.0f;

    /// The eye position in camera units.
    void eye(double out[3]) const {
        out[0] = std::sin(static_cast<double>(angle)) * distance;
        out[1] = height;
        out[2] = std::cos(static_cast<double>(angle)) * distance;
    }
};
