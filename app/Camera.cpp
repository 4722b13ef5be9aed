/*
 * Puts the eye on a circle of radius distance, at height.
 */
#include "app/Camera.h"

#include <cmath>

void Camera::eye(double out[3]) const {
    out[0] = std::sin(static_cast<double>(angle)) * distance;
    out[1] = height;
    out[2] = std::cos(static_cast<double>(angle)) * distance;
}
