// The shell both programs run: start-up, GL state, and the toolkit's idle,
// display, keyboard, reshape, mouse and motion callbacks. One scene, one
// window, one thread; the simulation advances one step per idle callback.

#include "app/Shell.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/Camera.h"
#include "app/FrameRate.h"
#include "app/KeyList.h"
#include "app/Keyboard.h"
#include "app/Trackball.h"
#include "sim/Scene.h"

static_assert(Trackball::kButtonDown == GLUT_DOWN && Trackball::kButtonUp == GLUT_UP, "toolkit button states");

namespace {

/// The window size asked for at start. The projection keeps this aspect
/// ratio whatever size the window gets later.
constexpr int kWindowWidth = 1024;
constexpr int kWindowHeight = 768;
constexpr double kFieldOfView = 40.0;  // vertical, degrees
constexpr double kNearPlane = 50.0;
constexpr double kFarPlane = 5000.0;
/// Camera units per model unit.
constexpr float kSceneScale = 35.0f;

const char* const kWindowTitle = "Wobbleton";

const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const GLfloat kDarkGrey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
const GLfloat kShininess = 100.0f;
/// Directional light (w = 0) from the left, above and the front.
const GLfloat kLightPosition[4] = {-10.0f, 5.0f, 10.0f, 0.0f};

const ShellOptions* options = nullptr;
Scene* theScene = nullptr;  // created by initGL, never destroyed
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
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    double eye[3];
    camera.eye(eye);
    gluLookAt(eye[0], eye[1], eye[2], kLookAt[0], kLookAt[1], kLookAt[2], 0.0, 1.0, 0.0);
    if (options->trackball) {
        GLint mode;
        glGetIntegerv(GL_MATRIX_MODE, &mode);
        glMatrixMode(GL_MODELVIEW);
        glMultMatrixf(trackball.matrix());
        glMatrixMode(static_cast<GLenum>(mode));
    }
    // Given after the camera and the rotation, the light turns with the scene.
    if (options->lightFollowsScene) glLightfv(GL_LIGHT0, GL_POSITION, kLightPosition);
    glScalef(kSceneScale, kSceneScale, kSceneScale);
    theScene->draw();
    if (options->frameRateTitle) updateFrameRateTitle();
    glFlush();
    glutSwapBuffers();
}

void idle() {
    theScene->step();
    if (options->trackball) trackball.idle();
    glutPostRedisplay();
}

void reshape(int w, int h) {
    if (options->trackball) trackball.reshape(w, h);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect ratio of the start size, not of the window: a resized
    // window shows the scene stretched rather than with more of it.
    gluPerspective(kFieldOfView, static_cast<double>(kWindowWidth) / kWindowHeight, kNearPlane, kFarPlane);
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
    theScene = new Scene(*options->variant);
    if (options->trackball) trackball.init(GLUT_LEFT_BUTTON);

    glEnable(GL_DEPTH_TEST);
    glEnable(GL_NORMALIZE);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_LINE_SMOOTH);
    glClearColor(0.1f, 0.1f, 0.4f, 1.0f);
    glShadeModel(GL_SMOOTH);
    // Every glColor4f of the drawing becomes the lit front-face colour.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);
    glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 0);
    glMaterialfv(GL_FRONT, GL_SPECULAR, kWhite);
    glMaterialfv(GL_FRONT, GL_SHININESS, &kShininess);
    glLightfv(GL_LIGHT0, GL_AMBIENT, kGrey);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, kWhite);
    glLightfv(GL_LIGHT0, GL_SPECULAR, kWhite);
    // The modelview matrix is still the identity: given only here, the light
    // stays fixed to the viewer.
    glLightfv(GL_LIGHT0, GL_POSITION, kLightPosition);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kDarkGrey);

    if (options->floorTexture) {
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // the image rows are tightly packed RGB
        theScene->loadFloorTexture();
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
    glutInitWindowSize(kWindowWidth, kWindowHeight);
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
