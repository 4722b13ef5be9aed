#pragma once

/// The view both programs show, in one place so that the windows and the
/// offscreen pictures of `wobble render` look the same: window size,
/// projection, camera, scale, lighting and material state.

#include "model/Camera.h"  // the window size, field of view, clipping planes, scale and look-at point

/// One-time GL state: depth test, normalised normals, one directional light
/// with colour material for the front faces, the clear colour, and the light
/// placed with the current modelview matrix (the identity at start, so it is
/// fixed to the viewer until placed again).
void applyViewState();
/// Unpacking for the floor image, whose rows are tightly packed RGB; set
/// before the image is uploaded.
void applyFloorImageUnpacking();
/// Projection of the view, 40 degrees high with the start window's aspect
/// ratio; selects and replaces the projection matrix.
void applyViewProjection();
/// Selects the modelview matrix and loads the camera: the eye at `eye`
/// looking at kViewLookAt, y up.
void applyViewCamera(const double eye[3]);
/// The same, the look-at point moved by `pan` (a view panned sideways).
void applyViewCamera(const double eye[3], const double pan[3]);
/// Places the light again; after the camera and the rotation it turns with the scene.
void placeViewLight();
/// Scales model units into camera units.
void applyViewScale();
