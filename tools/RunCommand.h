#pragma once

/// `wobble run`: a headless run of a scene with scripted keys; see usage.
int runCommand(int argc, char** argv);
/// `wobble mesh ...`: generate bodies.
int meshCommand(int argc, char** argv);
/// `wobble texture ...`: generate the floor image.
int textureCommand(int argc, char** argv);
