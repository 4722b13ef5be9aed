#pragma once

#include <cstdio>
#include <string>

class World;

/// Writes the state of `world` as `wobble run --state` does: the line
/// "scene <pressure> <volume> <balls>", then "node i" and "ball i" lines of
/// position, velocity and force, every number with "%.9g". In a world of
/// several bodies, each body's node lines follow a line "body INDEX FILE".
void writeState(std::FILE* out, const World& world);
/// The same as text.
std::string stateText(const World& world);
