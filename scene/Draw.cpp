// Immediate-mode drawing of the scene in model units (y up, floor at y = 0).
// The display callback has already set the camera, the rotation and the
// scale; lighting with colour material turns every glColor4f into the lit
// front-face colour of what follows.

#include "scene/Draw.h"

#include <GL/gl.h>

#include <cmath>

#include "render/Shapes.h"
#include "scene/DrawGeometry.h"
#include "scene/FloorTexture.h"
#include "sim/Scene.h"

namespace {

// Node cube: six outward face normals and four unit corners per face, each
// face counter-clockwise seen from outside.
const float kCubeNormal[6][3] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
const float kCube[6][4][3] = {
    {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}},     {{1, 1, 1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}},
    {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
    {{1, 1, 1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},     {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
};

constexpr float kNodeCubeHalfSize = 0.01f;

void emitVertex(const Vec3& p) { glVertex3f(p.x, p.y, p.z); }

/// A lit solid sphere around the origin with outward unit normals, poles on
/// the z axis, in 24 bands of 24 quads. Drawn with our own vertices rather
/// than the toolkit's sphere, which needs the toolkit (and so a window
/// system) to be initialised, so offscreen pictures draw it too.
void drawSolidSphere(double radius) {
    const SphereTable& t = sphereTable();
    for (int i = 0; i < kSphereStacks; ++i) {
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= kSphereSlices; ++j) {
            const double c = t.cosPhi[j], s = t.sinPhi[j];
            // Upper ring first, then lower: counter-clockwise seen from outside.
            glNormal3d(c * t.ringRadius[i], s * t.ringRadius[i], t.ringZ[i]);
            glVertex3d(radius * c * t.ringRadius[i], radius * s * t.ringRadius[i], radius * t.ringZ[i]);
            glNormal3d(c * t.ringRadius[i + 1], s * t.ringRadius[i + 1], t.ringZ[i + 1]);
            glVertex3d(radius * c * t.ringRadius[i + 1], radius * s * t.ringRadius[i + 1], radius * t.ringZ[i + 1]);
        }
        glEnd();
    }
}

void emitNormal(const Vec3& n) { glNormal3f(n.x, n.y, n.z); }

/// The textured floor: 20 x 20 model units, the image repeated 3 x 5 times.
void drawTexturedFloor() {
    glBindTexture(GL_TEXTURE_2D, floorTextureName);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glNormal3f(0.0f, 1.0f, 0.0f);
    for (const FloorCorner& c : kTexturedFloor) {
        glTexCoord2f(c.s, c.t);
        glVertex3f(c.x, 0.0f, c.z);
    }
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

/// The heavy-ball scene's floor: a black, untextured 200 x 200 quad.
void drawBlackFloor() {
    glBegin(GL_QUADS);
    glColor4f(0.0f, 0.0f, 0.0f, 1.0f);
    glNormal3f(0.0f, 1.0f, 0.0f);
    glVertex3f(-100.0f, 0.0f, -100.0f);
    glVertex3f(-100.0f, 0.0f, 100.0f);
    glVertex3f(100.0f, 0.0f, 100.0f);
    glVertex3f(100.0f, 0.0f, -100.0f);
    glEnd();
}

}  // namespace

const SphereTable& sphereTable() {
    static const SphereTable table = [] {
        SphereTable t;
        const double pi = std::acos(-1.0);
        for (int i = 0; i <= kSphereStacks; ++i) {
            t.ringZ[i] = std::cos(pi * i / kSphereStacks);
            t.ringRadius[i] = std::sin(pi * i / kSphereStacks);
        }
        for (int j = 0; j <= kSphereSlices; ++j) {
            const double phi = 2.0 * pi * (j % kSphereSlices) / kSphereSlices;
            t.cosPhi[j] = std::cos(phi);
            t.sinPhi[j] = std::sin(phi);
        }
        return t;
    }();
    return table;
}

void drawNodeCube(const Node& node, float halfSize) {
    const Vec3& p = node.position;
    glColor4f(1.0f, 0.7f, 0.0f, 1.0f);
    glBegin(GL_QUADS);
    for (int f = 0; f < 6; ++f) {
        glNormal3f(kCubeNormal[f][0], kCubeNormal[f][1], kCubeNormal[f][2]);
        for (int c = 0; c < 4; ++c)
            glVertex3f(p.x + halfSize * kCube[f][c][0], p.y + halfSize * kCube[f][c][1],
                       p.z + halfSize * kCube[f][c][2]);
    }
    glEnd();
}

void drawSpring(const Spring& spring) {
    // No normal of its own: lit with whatever normal is current.
    glBegin(GL_LINES);
    glColor4f(0.4f, 0.4f, 0.4f, 1.0f);
    emitVertex(spring.nodeA->position);
    emitVertex(spring.nodeB->position);
    glEnd();
}

void drawTriangle(const Triangle& triangle, bool smooth) {
    glBegin(GL_TRIANGLES);
    glColor4f(0.6f, 0.1f, 0.1f, 1.0f);
    if (smooth) {
        emitNormal(triangle.nodeA->normal);
        emitVertex(triangle.nodeA->position);
        emitNormal(triangle.nodeB->normal);
        emitVertex(triangle.nodeB->position);
        emitNormal(triangle.nodeC->normal);
        emitVertex(triangle.nodeC->position);
    } else {
        emitNormal(triangle.normal);
        emitVertex(triangle.nodeA->position);
        emitVertex(triangle.nodeB->position);
        emitVertex(triangle.nodeC->position);
    }
    glEnd();
}

void drawBall(const Ball& ball) {
    const Vec3& p = ball.position;
    glColor4f(0.3f, 0.3f, 1.0f, 1.0f);
    glTranslatef(p.x, p.y, p.z);
    drawSolidSphere(kBallDrawScale * ball.radius);
    glTranslatef(-p.x, -p.y, -p.z);
}

namespace {

/// The obstacles of a scene file where they are now, in grey (the
/// programs have none).
void drawObstacles(const Scene& scene) {
    const float t = static_cast<float>(scene.time());
    for (const Obstacle& o : scene.obstacles()) {
        render::Solid solid;
        solid.kind = o.shape;
        const Vec3 at = o.centerAt(t);
        solid.center = {at.x, at.y, at.z};
        solid.size = {o.size.x, o.size.y, o.size.z};
        solid.tilt = {o.tilt.x, o.tilt.y, o.tilt.z};
        const render::Shape shape = render::solidShape(solid);
        glColor4f(solid.colour.r, solid.colour.g, solid.colour.b, 1.0f);
        glBegin(GL_TRIANGLES);
        for (std::uint32_t index : shape.indices) {
            const float* v = &shape.vertices[std::size_t(index) * render::Shape::kFloatsPerVertex];
            glNormal3f(v[3], v[4], v[5]);
            glVertex3f(v[0], v[1], v[2]);
        }
        glEnd();
    }
}

}  // namespace

render::Display displayOf(const Scene& scene) {
    render::Display d;
    d.surface = scene.showTriangles;
    d.springs = scene.showMesh;
    d.nodes = scene.showNodes;
    d.smooth = scene.smoothSurface;
    d.balls = scene.showBalls;
    return d;
}

void drawScene(const Scene& scene, const render::Display& display) {
    if (display.nodes)
        for (const Node& node : scene.nodes()) drawNodeCube(node, kNodeCubeHalfSize);
    if (display.springs)
        for (const Spring& spring : scene.springs()) drawSpring(spring);
    if (display.surface)
        for (const Triangle& triangle : scene.triangles()) drawTriangle(triangle, display.smooth);

    if (!scene.obstacles().empty()) drawObstacles(scene);
    if (scene.variant().ballKind == BallKind::Falling) {
        if (display.balls)
            for (const Ball& ball : scene.balls()) drawBall(ball);
        drawTexturedFloor();
    } else {
        drawBlackFloor();
        // The heavy ball comes last and is always drawn; its translation is
        // not undone, since the next frame loads the identity again.
        const Vec3& p = scene.heavyBall().position;
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glTranslatef(p.x, p.y, p.z);
        drawSolidSphere(static_cast<double>(scene.ballRadius()));
    }
}
