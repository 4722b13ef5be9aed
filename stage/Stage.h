#pragma once

// The playground on the renderer's stage, the same for the desktop window
// and the web page: the scene filled into a render::Frame, the camera's
// orbit, pan and zoom, and what a mouse drag does (hold a node, orbit, pan).
// Knows no window, no panel and no toolkit: the shells pass pixels.

#include <cstdint>
#include <glm/vec3.hpp>
#include <vector>

#include "playground/Playground.h"
#include "render/Frame.h"
#include "render/Picking.h"

namespace stage {

/// Where the camera looks (camera units), as in the programs.
inline const glm::vec3 kLookAt = render::View().lookAt;

/// The colour of body `body`'s curve in the plots and of its line in the
/// readout, in both shells: the first the plots' own, then hues far apart.
inline glm::vec3 bodyCurveColour(int body) {
    static const glm::vec3 colours[] = {{0.90f, 0.70f, 0.25f}, {0.35f, 0.75f, 1.00f}, {1.00f, 0.45f, 0.55f},
                                        {0.55f, 0.90f, 0.40f}, {0.80f, 0.55f, 1.00f}, {1.00f, 0.60f, 0.20f},
                                        {0.40f, 0.95f, 0.85f}, {0.95f, 0.95f, 0.55f}};
    return colours[static_cast<unsigned>(body) % (sizeof colours / sizeof colours[0])];
}

/// The camera's view: the orbit camera `camera`, moved by `pan` (camera
/// units), for a picture `aspect` times as wide as it is tall (the
/// programs' 4:3 unless told). A picture narrower than 4:3 sees the 4:3
/// frame's whole width, with more above and below.
render::View viewOf(const Camera& camera, const Vec3& pan, float aspect = render::kProjectionAspect);
/// The camera's view: the playground's orbit camera, moved by its pan.
render::View viewOf(const playground::Playground& playground, float aspect = render::kProjectionAspect);

/// The skin colouring's scale as last drawn, for the legends of both
/// shells: what it shows and the values at its blue and red ends.
struct SkinLegend {
    playground::Colouring colouring = playground::Colouring::None;
    float low = 0.0f, high = 0.0f;
    const char* unit = "";
};

/// The playground's scene as the renderer takes it, kept from frame to frame.
class Stage {
public:
    /// Fills the frame from the scene; the nodes' positions and normals are
    /// read in place from the scene's node records.
    const render::Frame& fill(const playground::Playground& playground);
    /// The same for any world: shown as `display` says, seen as `view`,
    /// with the grab line of `hold`. `bodyRevision` changes with every body
    /// (the renderer uploads the node numbers only then).
    const render::Frame& fill(const World& world, const playground::Display& display, const playground::Hold& hold,
                              const render::View& view, std::uint64_t bodyRevision);
    /// The frame last filled: what is shown, and what the pointer picks in.
    const render::Frame& frame() const { return frame_; }
    /// The skin colouring of the frame last filled (colouring None: not coloured).
    const SkinLegend& skinLegend() const { return legend_; }
    /// The node under pixel (x, y) of the frame last filled, or -1.
    int nodeUnder(double x, double y, int width, int height) const;
    /// The picture's shape, width over height, from the next fill on: a
    /// window beside a panel shows the scene unstretched.
    void setAspect(int width, int height) { aspect_ = height > 0 ? float(width) / float(height) : aspect_; }

private:
    render::Frame frame_;
    SkinLegend legend_;
    float aspect_ = render::kProjectionAspect;
    std::uint64_t revision_ = 0;  ///< the body whose indices are below
    std::vector<std::uint32_t> triangles_, springs_;
    std::vector<float> normals_;  ///< the nodes' area-weighted normals, x y z each
    std::vector<float> colours_;  ///< the skin's colour at each node, r g b each, while coloured
};

/// A key pressed in `shell` (playground::kDesktop or kPage): an action of
/// the playground is carried out (the camera kept within its bounds) and
/// null returned; the row of an action the shell carries out itself
/// (screenshot, help, quit...) is returned; null for a key without one.
const playground::KeyRow* pressKey(playground::Playground& playground, unsigned char key, unsigned shell);

/// Keeps the camera between its nearest and farthest distances and its eye
/// above the floor, whatever moved it.
void keepCameraInBounds(playground::Playground& playground);
/// Zooms by wheel notches: positive comes closer.
void zoomBy(playground::Playground& playground, double notches);

/// What a mouse drag does, chosen when the button goes down.
enum class Drag { None, Hold, Orbit, Pan };

/// The pointer over the picture: where it last was and what its drag does.
class Pointer {
public:
    /// The left button went down at the last position: holds the node under
    /// it (it then moves in the plane through it that faces the camera), or
    /// orbits when there is none or it is pinned.
    void pressLeft(Stage& stage, playground::Playground& playground, int width, int height);
    /// The pointer is at (x, y), with no drag: where a press acts.
    void placeAt(double x, double y) {
        x_ = x;
        y_ = y;
    }
    /// A click that picks (Ctrl+click): the node under the pointer has its
    /// forces shown; a click beside the body picks none.
    void pick(Stage& stage, playground::Playground& playground, int width, int height);
    /// The right button went down: pans.
    void pressRight() { drag_ = Drag::Pan; }
    /// A button went up: lets go of a held node.
    void release(playground::Playground& playground);
    /// The pointer moved to (x, y): the drag moves the held node or the camera.
    void moveTo(double x, double y, const Stage& stage, playground::Playground& playground, int width, int height);

    double x() const { return x_; }
    double y() const { return y_; }
    Drag drag() const { return drag_; }

private:
    Drag drag_ = Drag::None;
    render::Plane holdPlane_;
    double x_ = 0.0, y_ = 0.0;
};

}  // namespace stage
