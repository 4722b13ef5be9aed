// jellona_mesh: a cushion under one heavy ball on a black floor; the
// keyboard camera, no trackball, a fixed title.

#include "programs/Shell.h"
#include "sim/SceneVariant.h"

int main() {
    const ShellOptions options = {
        "jellona_mesh",  // in the toolkit's messages
        &kMeshVariant,
        7,      // the camera and drawing keys only; a, g, e and r work unlisted
        false,  // no trackball: mouse buttons and drags change nothing
        false,  // untextured black floor
        false,  // light fixed to the viewer
        false,  // the title stays "Wobbleton"
    };
    return runShell(options);
}
