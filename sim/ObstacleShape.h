#pragma once

/// The kinds of rigid shape an obstacle can be: plain data, so that the
/// drawings name the same kinds as the physics without its classes.
enum class ObstacleShape { Box, Sphere, Capsule, Plane };
