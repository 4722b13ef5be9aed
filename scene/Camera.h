#pragma once

#include <cmath>

/// The viewer's eye: it stands `distance` from the vertical axis, at
/// `height`, turned `angle` radians from the +z side towards +x, and looks at
/// kViewLookAt (scene/View.h). The keys move it without limits.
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
