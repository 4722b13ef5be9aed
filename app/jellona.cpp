// jellona: the balloon on a textured floor, with falling balls, the
// keyboard camera and a mouse trackball.

#include "programs/KeyList.h"
#include "programs/Shell.h"
#include "sim/SceneVariant.h"

int main() {
    const ShellOptions options = {
        "jellona",  // in the toolkit's messages
        &kJellonaVariant,
        kKeyListLines,  // all ten lines
        true,           // trackball
        true,           // floor texture
        true,           // light turns with the scene
        true,           // frame rate in the title
    };
    return runShell(options);
}
