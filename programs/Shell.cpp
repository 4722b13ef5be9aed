// The shell both programs run: start-up, GL state, and the toolkit's idle,
// display, keyboard, reshape, mouse and motion callbacks. One scene, one
// window, one thread; the simulation advances one step per idle callback.

#include "programs/Shell.h"

#include <GL/freeglut.h>
#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "io/MeshFile.h"
#include "model/Camera.h"
#include "programs/FrameRate.h"
#include "programs/KeyList.h"
#include "programs/Keyboard.h"
#include "programs/Trackball.h"
#include "scene/Draw.h"
#include "scene/FloorTexture.h"
#include "scene/View.h"
#include "sim/Scene.h"

static_assert(Trackball::kButtonDown == GLUT_DOWN && Trackball::kButtonUp == GLUT_UP, "toolkit button states");

namespace {

const char* const kWindowTitle = "Wobbleton";

const ShellOptions* options = nullptr;
Scene* theScene = nullptr;  // created by initGL, never destroyed
long long stepsDone = 0;
bool reportedNonFinite = false;
Camera camera;
Trackball trackball;

/// Milliseconds of wall time on a steady clock.
double clockMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The first frame-rate measurement covers the time from program start,
// including loading the mesh and the texture.
double lastClock = clockMs();
int frameCount = 0;
std::string titleText;

void display();

/// Every 20 frames, counted from the first: the measured rate into the title.
void updateFrameRateTitle() {
    if (frameCount % kFrameRatePeriod == 0) {
        if (const auto rate = measuredFrameRate(kFrameRatePeriod, clockMs() - lastClock)) {
            titleText = frameRateTitle(kWindowTitle, *rate);
            glutSetWindowTitle(titleText.c_str());
        }
        // Building the title does not count towards the next period.
        lastClock = clockMs();
        frameCount = 0;
    }
    ++frameCount;
}

void display() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    double eye[3];
    camera.eye(eye);
    applyViewCamera(eye);
    if (options->trackball) {
        GLint mode;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glMatrixMode(GL_MODELVIEW);
        glMultMatrixf(trackball.matrix());
        glMatrixMode(static_cast<GLenum>(mode));
    }
    // Given after the camera and the rotation, the light turns with the scene.
    if (options->lightFollowsScene) placeViewLight();
    applyViewScale();
    drawScene(*theScene);
    if (options->frameRateTitle) updateFrameRateTitle();
    glFlush();
    glutSwapBuffers();
}

/// Says once when the body's numbers are lost; the program runs on.
void reportNonFinite() {
    if (reportedNonFinite || theScene->isFinite()) return;
    reportedNonFinite = true;
    std::cout.flush();
    std::cerr << "the body became non-finite at step " << stepsDone << std::endl;
}

void idle() {
    theScene->step();
    ++stepsDone;
    reportNonFinite();
    if (options->trackball) trackball.idle();
    glutPostRedisplay();
}

void reshape(int w, int h) {
    if (options->trackball) trackball.reshape(w, h);
    glViewport(0, 0, w, h);
    applyViewProjection();
}

void keyboard(unsigned char key, int, int) {
    switch (applyKey(key, camera, *theScene)) {
        case KeyEffect::Camera:
            display();
            break;  // the new view at once, without a step
        case KeyEffect::Quit:
            std::exit(0);
        case KeyEffect::Scene:
        case KeyEffect::None:
            break;
    }
}

void mouse(int button, int state, int x, int y) {
    if (options->trackball && trackball.mouse(button, state, x, y)) glutPostRedisplay();
}

void motion(int x, int y) {
    if (options->trackball && trackball.motion(x, y)) glutPostRedisplay();
}

/// The scene and the GL state; needs the window's GL context.
void initGL() {
    MeshParse mesh = loadMeshFileReporting(options->variant->meshFile, std::cout, std::cerr);
    theScene = new Scene(*options->variant, mesh.body ? std::move(*mesh.body) : Body());
    if (options->trackball) trackball.init(GLUT_LEFT_BUTTON);

    // The modelview matrix is still the identity: unless placed again every
    // frame, the light stays fixed to the viewer.
    applyViewState();

    if (options->floorTexture) {
        applyFloorImageUnpacking();
        loadFloorTexture();
    }
    // The texture reader's "ok" has no line end; show it before the window
    // takes over rather than at exit.
    std::cout.flush();
}

}  // namespace

int runShell(const ShellOptions& shellOptions) {
    options = &shellOptions;
    writeKeyList(std::cout, options->keyListLines, consoleCharset());

    // The programs take no arguments; the toolkit gets none of the real ones.
    int argc = 1;
    std::string name = options->programName;
    char* argv[] = {name.data(), nullptr};
    glutInit(&argc, argv);
    // Closing the window ends the process through exit(0), so normal exit
    // processing runs, as for the quit key.
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_EXIT);

    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(kViewWidth, kViewHeight);
    glutCreateWindow(kWindowTitle);
    glutIdleFunc(idle);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    glutReshapeFunc(reshape);
    glutMouseFunc(mouse);
    glutMotionFunc(motion);
    initGL();
    glutMainLoop();
    return 0;
}
