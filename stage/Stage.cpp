#include "stage/Stage.h"

#include <algorithm>
#include <cmath>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include "render/ViewMath.h"

namespace stage {
namespace {

/// Orbiting: radians of turn and camera units of height per pixel dragged.
constexpr float kOrbitRadiansPerPixel = 0.01f;
constexpr float kOrbitHeightPerPixel = 1.0f;
/// Zoom: the camera's distance changes by this factor per wheel notch, and
/// stays between these distances (camera units).
constexpr double kZoomPerNotch = 1.1;
constexpr float kNearestDistance = 60.0f;
constexpr float kFarthestDistance = 3000.0f;
/// The eye stays this high above the floor (camera units).
constexpr float kLowestEye = 2.0f;
/// The line from a held node to the pointer's pull, a bright yellow.
const glm::vec3 kGrabColour(1.0f, 0.9f, 0.2f);
/// The largest force on a picked node is drawn this long (model units);
/// the others in proportion.
constexpr float kLongestArrow = 1.5f;
/// An arrow's head: its two strokes, this share of the arrow long.
constexpr float kArrowHead = 0.2f;

/// An arrow from `from` along `along`: a shaft and a head of two strokes
/// across it, level where it can be.
void addArrow(std::vector<render::Guide>& guides, const glm::vec3& from, const glm::vec3& along,
              const glm::vec3& colour) {
    const float length = glm::length(along);
    if (!(length > 0.0f)) return;
    const glm::vec3 to = from + along, direction = along / length;
    glm::vec3 side = glm::cross(direction, glm::vec3(0.0f, 1.0f, 0.0f));
    if (glm::length(side) < 0.1f) side = glm::cross(direction, glm::vec3(1.0f, 0.0f, 0.0f));
    side = glm::normalize(side) * (0.5f * kArrowHead * length);
    const glm::vec3 back = to - direction * (kArrowHead * length);
    guides.push_back({from, to, colour});
    guides.push_back({to, back + side, colour});
    guides.push_back({to, back - side, colour});
}

/// The forces on the picked node as arrows from it, each in its kind's
/// colour, their sum in white; the longest kLongestArrow long.
void addForceArrows(render::Frame& f, const playground::Playground& playground) {
    const int node = playground.picked();
    if (node < 0 || node >= playground.world().nodeCount()) return;
    const std::vector<playground::ForceRow> rows = playground::forceRows(playground.world(), node);
    float largest = 0.0f;
    for (const playground::ForceRow& r : rows) largest = std::max(largest, r.size);
    if (!(largest > 0.0f) || !std::isfinite(largest)) return;
    const Vec3& at = playground.world().nodes()[std::size_t(node)].position;
    const glm::vec3 from(at.x, at.y, at.z);
    for (const playground::ForceRow& r : rows)
        addArrow(f.guides, from, glm::vec3(r.force.x, r.force.y, r.force.z) * (kLongestArrow / largest),
                 glm::vec3(r.colour.r, r.colour.g, r.colour.b));
}

/// Moves the eye and the look-at point sideways and up by pixels dragged
/// over a picture of `view`.
void panBy(playground::Playground& playground, const render::View& view, double dx, double dy, int width, int height) {
    const glm::vec3 forward = glm::normalize(view.lookAt - view.eye);
    const glm::vec3 right = glm::normalize(glm::cross(forward, view.up));
    const glm::vec3 up = glm::cross(right, forward);
    // At the look-at point, one pixel covers this many camera units up and
    // across: a view of another shape than the picture stretches it, and a
    // pixel across covers more or less.
    const float viewHeight =
        2.0f * glm::length(view.lookAt - view.eye) * std::tan(glm::radians(view.fieldOfViewDegrees) / 2.0f);
    const float across = viewHeight * view.aspect / float(std::max(width, 1));
    const float upwards = viewHeight / float(std::max(height, 1));
    const glm::vec3 by = -float(dx) * across * right + float(dy) * upwards * up;
    playground.pan().add({by.x, by.y, by.z});
}

}  // namespace

render::View viewOf(const Camera& camera, const Vec3& by, float aspect) {
    double eye[3];
    camera.eye(eye);
    const glm::vec3 pan(by.x, by.y, by.z);
    render::View view;
    view.eye = glm::vec3(float(eye[0]), float(eye[1]), float(eye[2])) + pan;
    view.lookAt = kLookAt + pan;
    view.aspect = aspect;
    // Every scene's camera frames a 4:3 picture. A narrower one (the window
    // beside the panel) keeps that frame's width and shows more above and
    // below, rather than cutting off the sides where the bodies go.
    if (aspect > 0.0f && aspect < render::kProjectionAspect) {
        const float halfHeight = std::tan(glm::radians(view.fieldOfViewDegrees) / 2.0f);
        view.fieldOfViewDegrees = glm::degrees(2.0f * std::atan(halfHeight * render::kProjectionAspect / aspect));
    }
    return view;
}

render::View viewOf(const playground::Playground& playground, float aspect) {
    return viewOf(playground.camera(), playground.pan(), aspect);
}

const render::Frame& Stage::fill(const playground::Playground& playground) {
    fill(playground.world(), playground.display(), {playground.grabbed(), playground.grabTarget()},
         viewOf(playground, aspect_), playground.bodyRevision());
    render::Frame& f = frame_;
    addForceArrows(f, playground);
    const bool heavy = playground.world().variant().ballKind == BallKind::Heavy;
    const playground::Display& display = playground.display();
    // A comparison's copy, drawn over the body.
    f.ghosts.clear();
    if (const World* ghost = playground.ghost()) {
        render::Ghost& g = f.ghosts.emplace_back();
        const std::size_t count = ghost->nodes().size();
        const Node* gFirst = ghost->nodes().data();
        g.positions = {count ? &gFirst->position.x : nullptr, count, sizeof(Node)};
        g.normals = {count ? &gFirst->normal.x : nullptr, count, sizeof(Node)};
        if (heavy) {
            const Vec3& p = ghost->heavyBall().position;
            g.balls.push_back(render::heavyBall({p.x, p.y, p.z}, ghost->ballRadius()));
        } else if (display.balls) {
            for (const Ball& b : ghost->balls())
                g.balls.push_back(
                    render::fallingBall({b.position.x, b.position.y, b.position.z}, ghost->tuning().ballRadius));
        }
    }
    return f;
}

const render::Frame& Stage::fill(const World& world, const playground::Display& display, const playground::Hold& hold,
                                 const render::View& view, std::uint64_t bodyRevision) {
    if (revision_ != bodyRevision) {
        // The body's node numbers as the renderer takes them, once per body.
        const Body& body = world.body();
        triangles_.clear();
        for (const Body::Face& f : body.faces)
            triangles_.insert(triangles_.end(), {std::uint32_t(f.a), std::uint32_t(f.b), std::uint32_t(f.c)});
        springs_.clear();
        for (const Body::Link& l : body.springs)
            springs_.insert(springs_.end(), {std::uint32_t(l.a), std::uint32_t(l.b)});
        revision_ = bodyRevision;
    }
    render::Frame& f = frame_;
    const std::size_t nodes = world.nodes().size();
    const Node* first = world.nodes().data();
    f.body.positions = {nodes ? &first->position.x : nullptr, nodes, sizeof(Node)};
    // Each node's normal weighs its faces by their area, so a remeshed body
    // of uneven triangles shades smoothly (the programs take the plain mean
    // of their face normals, and keep it).
    normals_.assign(3 * nodes, 0.0f);
    for (std::size_t t = 0; t + 2 < triangles_.size(); t += 3) {
        const Vec3 &a = first[triangles_[t]].position, &b = first[triangles_[t + 1]].position,
                   &c = first[triangles_[t + 2]].position;
        // (A - B) x (C - A): outward, twice the face's area long.
        const glm::vec3 n =
            glm::cross(glm::vec3(a.x - b.x, a.y - b.y, a.z - b.z), glm::vec3(c.x - a.x, c.y - a.y, c.z - a.z));
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i) normals_[3 * triangles_[t + k] + i] += n[i];
    }
    for (std::size_t i = 0; i < nodes; ++i) {
        glm::vec3 n(normals_[3 * i], normals_[3 * i + 1], normals_[3 * i + 2]);
        const float length = glm::length(n);
        n = length > 0.0f ? n / length : glm::vec3(0.0f, 1.0f, 0.0f);
        normals_[3 * i] = n.x;
        normals_[3 * i + 1] = n.y;
        normals_[3 * i + 2] = n.z;
    }
    f.body.normals = {normals_.data(), nodes, 3 * sizeof(float)};
    f.body.triangles = {triangles_.data(), triangles_.size() / 3};
    f.body.springs = {springs_.data(), springs_.size() / 2};
    f.body.shapeRevision = bodyRevision;
    // The skin coloured by what the display asks: each node's value on a
    // scale from blue (the lowest now) to red (the highest).
    colours_.clear();
    legend_ = SkinLegend();
    if (display.colouring != playground::Colouring::None) {
        const playground::SkinValues skin = playground::skinValues(world, display.colouring);
        legend_ = {display.colouring, skin.low, skin.high, skin.unit};
        for (const float v : skin.values) {
            const playground::Colour c = playground::skinColour(v, skin.low, skin.high);
            colours_.insert(colours_.end(), {c.r, c.g, c.b});
        }
    }
    f.body.colours = {colours_.data(), colours_.size() / 3, 3 * sizeof(float)};
    f.display = display;
    f.balls.clear();
    const bool heavy = world.variant().ballKind == BallKind::Heavy;
    if (heavy) {
        const Vec3& p = world.heavyBall().position;
        f.balls.push_back(render::heavyBall({p.x, p.y, p.z}, world.ballRadius()));
    } else if (display.balls) {
        for (const Ball& b : world.balls())
            f.balls.push_back(
                render::fallingBall({b.position.x, b.position.y, b.position.z}, world.tuning().ballRadius));
    }
    // The obstacles where they are now.
    f.solids.clear();
    for (const Obstacle& o : world.obstacles()) {
        const float t = static_cast<float>(world.time());
        render::Solid solid;
        solid.kind = o.shape;
        const Vec3 at = o.centerAt(t);
        solid.center = {at.x, at.y, at.z};
        solid.size = {o.size.x, o.size.y, o.size.z};
        solid.tilt = {o.tilt.x, o.tilt.y, o.tilt.z};
        f.solids.push_back(solid);
    }
    // The grab: a line from the held node to where the pointer pulls it.
    f.guides.clear();
    if (hold.node >= 0 && std::size_t(hold.node) < nodes) {
        const Vec3& at = world.nodes()[std::size_t(hold.node)].position;
        const Vec3& to = hold.target;
        f.guides.push_back({{at.x, at.y, at.z}, {to.x, to.y, to.z}, kGrabColour});
    }
    // jellona's textured floor and turning light; jellona_mesh's black floor
    // and a light fixed to the viewer.
    f.floor = heavy ? render::Floor::Black : render::Floor::Textured;
    f.light.turnsWithScene = !heavy;
    f.view = view;
    return f;
}

int Stage::nodeUnder(double x, double y, int width, int height) const {
    const render::Ray ray = render::pixelRay(frame_.view, float(x), float(y), width, height);
    const render::FaceHit hit = render::pickFace(ray, frame_.body.positions, frame_.body.triangles);
    if (!hit.hit) return -1;
    return int(render::nearestCorner(frame_.body.positions, frame_.body.triangles, hit.face, hit.point));
}

const playground::KeyRow* pressKey(playground::Playground& playground, unsigned char key, unsigned shell) {
    const playground::KeyRow* row = playground::findKey(key, shell);
    if (!row) return nullptr;
    if (playground::partOf(row->action) == playground::ActionPart::Shell) return row;
    playground.act(row->action);
    keepCameraInBounds(playground);
    return nullptr;
}

void keepCameraInBounds(playground::Playground& playground) {
    Camera& c = playground.camera();
    c.height = std::max(c.height, kLowestEye - playground.pan().y);
    c.distance = std::clamp(c.distance, kNearestDistance, kFarthestDistance);
}

void zoomBy(playground::Playground& playground, double notches) {
    Camera& camera = playground.camera();
    camera.distance = float(camera.distance * std::pow(kZoomPerNotch, -notches));
    keepCameraInBounds(playground);
}

void Pointer::pressLeft(Stage& stage, playground::Playground& playground, int width, int height) {
    stage.fill(playground);  // pick in what is shown now
    const int node = stage.nodeUnder(x_, y_, width, height);
    if (node >= 0 && playground.grab(node)) {
        drag_ = Drag::Hold;
        holdPlane_ = render::facingPlane(stage.frame().view, stage.frame().body.positions.at(std::size_t(node)));
    } else {
        drag_ = Drag::Orbit;
    }
}

void Pointer::pick(Stage& stage, playground::Playground& playground, int width, int height) {
    stage.fill(playground);  // pick in what is shown now
    playground.pick(stage.nodeUnder(x_, y_, width, height));
}

void Pointer::release(playground::Playground& playground) {
    playground.release();
    drag_ = Drag::None;
}

void Pointer::moveTo(double x, double y, const Stage& stage, playground::Playground& playground, int width,
                     int height) {
    const double dx = x - x_, dy = y - y_;
    x_ = x;
    y_ = y;
    Camera& camera = playground.camera();
    switch (drag_) {
        case Drag::Hold: {
            glm::vec3 where;
            const render::Ray ray = render::pixelRay(stage.frame().view, float(x), float(y), width, height);
            if (render::rayMeetsPlane(ray, holdPlane_, where)) playground.moveGrab({where.x, where.y, where.z});
            break;
        }
        case Drag::Orbit:
            camera.angle -= float(dx) * kOrbitRadiansPerPixel;
            camera.height += float(dy) * kOrbitHeightPerPixel;
            break;
        case Drag::Pan:
            panBy(playground, stage.frame().view, dx, dy, width, height);
            break;
        case Drag::None:
            break;
    }
    keepCameraInBounds(playground);
}

}  // namespace stage
