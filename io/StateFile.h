#pragma once

#include <cstdio>
#include <string>

class World;

/// Writes the state of `world` as `wobble run --state` does: the line
/// "scene <pressure> <volume> <balls>", then "node i" and "ball i" lines of
/// position, velocity and force, every number with "%.9g".
void writeState(std::FILE* out, const World& world);
/// The same as text.
std::string stateText(const World& world);
