#include "scene/View.h"

#include <GL/gl.h>
#include <GL/glu.h>

namespace {

const GLfloat kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const GLfloat kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
const GLfloat kDarkGrey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
const GLfloat kShininess = 100.0f;
/// Directional light (w = 0) from the left, above and the front.
const GLfloat kLightPosition[4] = {-10.0f, 5.0f, 10.0f, 0.0f};

}  // namespace

void applyViewState() {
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
    glLightfv(GL_LIGHT0, GL_POSITION, kLightPosition);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, kDarkGrey);
}

void applyFloorImageUnpacking() { glPixelStorei(GL_UNPACK_ALIGNMENT, 1); }

void applyViewProjection() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The aspect ratio of the start size, not of the picture: a resized
    // window shows the scene stretched rather than with more of it.
    gluPerspective(kViewFieldOfView, static_cast<double>(kViewWidth) / kViewHeight, kViewNearPlane, kViewFarPlane);
}

void applyViewCamera(const double eye[3]) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye[0], eye[1], eye[2], kViewLookAt[0], kViewLookAt[1], kViewLookAt[2], 0.0, 1.0, 0.0);
}

void applyViewCamera(const double eye[3], const double pan[3]) {
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(eye[0], eye[1], eye[2], kViewLookAt[0] + pan[0], kViewLookAt[1] + pan[1], kViewLookAt[2] + pan[2], 0.0,
              1.0, 0.0);
}

void placeViewLight() { glLightfv(GL_LIGHT0, GL_POSITION, kLightPosition); }

void applyViewScale() { glScalef(kViewSceneScale, kViewSceneScale, kViewSceneScale); }
