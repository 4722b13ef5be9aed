// The trackball's math: which way a drag turns the scene, by how much, and
// when it keeps turning.

#include <gtest/gtest.h>

#include <cmath>

#include "programs/Trackball.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
/// Each increment turns by 2 atan(0.00625) radians, about 0.716 degrees.
const double kStepDegrees = 2.0 * std::atan(0.00625) * 180.0 / kPi;

/// Turning angle of unit quaternion q, in degrees.
double angleDegrees(const float q[4]) { return 2.0 * std::acos(std::fmin(1.0, std::fabs(q[3]))) * 180.0 / kPi; }

/// A trackball on a 1024 x 768 window, pressed at (x, y).
Trackball pressedAt(int x, int y) {
    Trackball t;
    t.init(0);
    t.reshape(1024, 768);
    t.mouse(0, Trackball::kButtonDown, x, y);
    return t;
}

TEST(Trackball, WindowPointsLieOnASphereOfRadiusFourAndClampAtTheEdge) {
    struct Case {
        int x, y;
        float px, py;
    } cases[] = {
        {512, 384, 0.0f, 0.0f},    // centre
        {1024, 0, 1.0f, 1.0f},     // top-right corner
        {0, 768, -1.0f, -1.0f},    // bottom-left corner
        {256, 192, -0.5f, 0.5f},   // a quarter in from the top-left corner
        {5000, 384, 1.0f, 0.0f},   // beyond the right edge: held at it
        {-300, -50, -1.0f, 1.0f},  // beyond the top-left corner
    };
    for (const Case& c : cases) {
        float p[3];
        windowPointToSphere(c.x, c.y, 1024, 768, p);
        EXPECT_FLOAT_EQ(p[0], c.px) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(p[1], c.py) << c.x << "," << c.y;
        EXPECT_NEAR(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]), 4.0, 1e-5);
    }
}

TEST(Trackball, DragToTheRightTurnsTheFrontToTheRightAboutPlusY) {
    Trackball t = pressedAt(512, 384);
    t.motion(530, 384);
    const float* q = t.rotation();
    EXPECT_NEAR(q[0], 0.0f, 1e-6);
    EXPECT_GT(q[1], 0.0f);
    EXPECT_NEAR(q[2], 0.0f, 1e-6);
    // The front of the scene (+z) moves towards +x.
    const float* m = t.matrix();
    EXPECT_GT(m[8], 0.0f);  // column 2 is where +z goes
    EXPECT_NEAR(m[9], 0.0f, 1e-6);
}

TEST(Trackball, DragUpwardsTurnsAboutMinusX) {
    Trackball t = pressedAt(512, 384);
    t.motion(512, 360);
    const float* q = t.rotation();
    EXPECT_LT(q[0], 0.0f);
    EXPECT_NEAR(q[1], 0.0f, 1e-6);
    // The front moves up: +z goes towards +y.
    EXPECT_GT(t.matrix()[9], 0.0f);
}

TEST(Trackball, EachIncrementTurnsAboutAFixedAngleWhateverTheMovement) {
    for (int pixels : {1, 10, 100}) {
        Trackball t = pressedAt(512, 384);
        t.motion(512 + pixels, 384);
        EXPECT_NEAR(angleDegrees(t.rotation()), kStepDegrees, 0.02) << pixels << " pixels";
    }
    EXPECT_NEAR(kStepDegrees, 0.716, 0.001);
}

TEST(Trackball, KeepsTurningWhileHeldAndStopsAtRelease) {
    Trackball t = pressedAt(512, 384);
    t.motion(520, 384);
    for (int i = 0; i < 9; ++i) t.idle();  // the pointer rests, the button stays down
    EXPECT_NEAR(angleDegrees(t.rotation()), 10 * kStepDegrees, 0.1);

    t.mouse(0, Trackball::kButtonUp, 520, 384);  // released where it rested: no further step
    const float before[4] = {t.rotation()[0], t.rotation()[1], t.rotation()[2], t.rotation()[3]};
    for (int i = 0; i < 5; ++i) t.idle();
    t.motion(600, 300);  // moving without the button does nothing
    for (int i = 0; i < 4; ++i) EXPECT_EQ(t.rotation()[i], before[i]);
}

TEST(Trackball, TheFirstPressTurnsNothingWhileThePointerRests) {
    // The increment starts all zeros; composed, it acts as the identity.
    Trackball t = pressedAt(300, 200);
    for (int i = 0; i < 5; ++i) t.idle();
    EXPECT_EQ(t.rotation()[0], 0.0f);
    EXPECT_EQ(t.rotation()[1], 0.0f);
    EXPECT_EQ(t.rotation()[2], 0.0f);
    EXPECT_EQ(t.rotation()[3], 1.0f);
}

TEST(Trackball, AReleaseElsewhereLeavesAStepThatTheNextPressRepeats) {
    Trackball t = pressedAt(512, 384);
    t.motion(520, 384);
    t.mouse(0, Trackball::kButtonUp, 530, 384);  // one more step, then released
    EXPECT_NEAR(angleDegrees(t.rotation()), 2 * kStepDegrees, 0.05);

    t.mouse(0, Trackball::kButtonDown, 100, 100);  // next press: not moved yet
    for (int i = 0; i < 3; ++i) t.idle();
    EXPECT_NEAR(angleDegrees(t.rotation()), 5 * kStepDegrees, 0.1);
}

TEST(Trackball, MovementAlongAClampedEdgeIsTheIdentity) {
    Trackball t = pressedAt(1100, 384);  // pressed outside, held at the right edge
    t.motion(1500, 384);                 // further out: the same sphere point
    EXPECT_EQ(t.increment()[0], 0.0f);
    EXPECT_EQ(t.increment()[3], 1.0f);
    EXPECT_EQ(t.rotation()[3], 1.0f);
}

TEST(Trackball, OtherButtonsCountOnlyAsAMovement) {
    Trackball t = pressedAt(512, 384);
    t.mouse(2, Trackball::kButtonDown, 530, 384);  // right button during the drag: a movement
    EXPECT_TRUE(t.tracking());
    EXPECT_NEAR(angleDegrees(t.rotation()), kStepDegrees, 0.02);
    t.mouse(2, Trackball::kButtonUp, 530, 384);
    EXPECT_TRUE(t.tracking());
}

TEST(Quaternion, AnAllZeroFactorResetsToTheIdentity) {
    const float zero[4] = {0, 0, 0, 0};
    float q[4] = {0.3f, 0.1f, -0.2f, 0.9f};
    multiplyQuaternions(zero, q, q);
    EXPECT_EQ(q[0], 0.0f);
    EXPECT_EQ(q[1], 0.0f);
    EXPECT_EQ(q[2], 0.0f);
    EXPECT_EQ(q[3], 1.0f);
}

TEST(Quaternion, ProductAppliesTheFirstFactorAfterTheSecond) {
    // aboutX * aboutY: first the quarter turn about y, then the one about x.
    const float s = std::sqrt(0.5f);
    const float aboutX[4] = {s, 0, 0, s};
    const float aboutY[4] = {0, s, 0, s};
    float q[4], m[16];
    multiplyQuaternions(aboutX, aboutY, q);
    quaternionToMatrix(q, m);
    // +z: first about y to +x, then about x stays +x.
    EXPECT_NEAR(m[8], 1.0f, 1e-6);
    EXPECT_NEAR(m[9], 0.0f, 1e-6);
    EXPECT_NEAR(m[10], 0.0f, 1e-6);
    // +y: about y stays +y, then about x goes to +z.
    EXPECT_NEAR(m[4], 0.0f, 1e-6);
    EXPECT_NEAR(m[5], 0.0f, 1e-6);
    EXPECT_NEAR(m[6], 1.0f, 1e-6);
}

TEST(Quaternion, MatrixIsColumnMajor) {
    // A quarter turn about +z takes +x to +y: column 0 is (0, 1, 0).
    const float s = std::sqrt(0.5f);
    const float q[4] = {0, 0, s, s};
    float m[16];
    quaternionToMatrix(q, m);
    const float expected[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], expected[i], 1e-6) << "element " << i;
}

}  // namespace
