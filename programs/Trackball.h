#pragma once

/// Turns the whole scene with a mouse drag. Pointer positions are mapped onto
/// a sphere; each movement becomes a small rotation increment (a quaternion,
/// vector part first: x, y, z, w) that is composed onto the accumulated
/// rotation. While the button is held, the idle step composes the latest
/// increment once more, so the scene keeps turning while the pointer rests.
///
/// No GL here: the shell multiplies matrix() onto the modelview matrix right
/// after the camera, so the rotation acts in world coordinates.
class Trackball {
public:
    /// The toolkit's button states.
    static constexpr int kButtonDown = 0;
    static constexpr int kButtonUp = 1;

    /// Selects the button that drives the trackball and resets the rotation
    /// to the identity. The latest increment is kept.
    void init(int button);
    /// The window size pointer positions are mapped with.
    void reshape(int width, int height);
    /// A button event at (x, y), in window pixels from the top-left corner.
    /// Every event first counts as a movement to its own position. Returns
    /// true when the view must be redrawn.
    bool mouse(int button, int state, int x, int y);
    /// The pointer moved to (x, y) with a button held; true when the view
    /// must be redrawn.
    bool motion(int x, int y);
    /// Once per idle callback: while dragging, turn by the latest increment again.
    void idle();
    /// The accumulated rotation as a 4 x 4 matrix in OpenGL column-major order.
    const float* matrix();

    bool tracking() const { return tracking_; }
    const float* rotation() const { return rotation_; }
    const float* increment() const { return increment_; }

private:
    /// rotation = increment * rotation, normalised; only while dragging.
    void composeIncrement();

    int trackButton_ = 0;
    bool tracking_ = false;
    float lastPosition_[3] = {0.0f, 0.0f, 0.0f};
    unsigned trackWidth_ = 0;
    unsigned trackHeight_ = 0;
    float rotation_[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // All zeros until the first movement: composed onto the rotation it acts
    // as the identity (see multiplyQuaternions).
    float increment_[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float matrix_[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

/// Maps window point (x, y) of a width x height window onto a sphere of
/// radius 4. The window covers the square [-1, 1]^2 of the sphere's face, so
/// z lies between sqrt(14) and 4; a point outside the window is held at the
/// window's edge.
void windowPointToSphere(int x, int y, unsigned width, unsigned height, float out[3]);

/// The increment that takes sphere point `last` to `p`: about 0.72 degrees
/// about the axis last x p, nearly whatever the distance between them. The
/// identity when x and y are unchanged. The vector part is not of unit length.
void dragRotation(const float last[3], const float p[3], float q[4]);

/// dest = q1 * q2 (Hamilton product: q1 applied after q2), normalised. A
/// product with w exactly 0 gets w = 1, so an all-zero q1 resets dest to the
/// identity. dest may be q1 or q2.
void multiplyQuaternions(const float q1[4], const float q2[4], float dest[4]);

/// Scales q to unit length.
void normalizeQuaternion(float q[4]);

/// The rotation matrix of unit quaternion q, column-major (element k is
/// column k / 4, row k % 4).
void quaternionToMatrix(const float q[4], float m[16]);
