#pragma once

struct SceneVariant;

/// What sets one program's shell apart from the other's. Everything else
/// (window, GL state, camera, keys, projection) is the same for both.
struct ShellOptions {
    const char* programName;      ///< used in the toolkit's own messages
    const SceneVariant* variant;  ///< the scene the program shows
    int keyListLines;             ///< how many lines of the key list are printed
    bool trackball;               ///< a left-button drag turns the scene
    bool floorTexture;            ///< the floor carries the image from rw.ppm
    bool lightFollowsScene;       ///< the light is placed every frame after the rotation, so it turns
                                  ///< with the scene; otherwise it stays fixed to the viewer
    bool frameRateTitle;          ///< the title shows the frame rate every 20 frames
};

/// Prints the key list, opens the 1024 x 768 window titled "Wobbleton",
/// creates the scene and runs the toolkit's main loop until the quit key or
/// the window is closed; both end the process with status 0.
int runShell(const ShellOptions& options);
