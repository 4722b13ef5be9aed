#include "playground/Keys.h"

namespace playground {
namespace {

// The programs' letters keep their meaning everywhere: a, e, g, r act on
// the world, t, m, n, s switch what is shown, h, i, j, k, l, u move the
// camera, q quits; records made with them replay as they always have.
constexpr KeyRow kKeys[] = {
    {' ', "space", Action::PauseOrRun, "Pause", "pause / run", kBothShells},
    {'.', ".", Action::StepOnce, "Step", "one step while paused", kBothShells},
    {',', ",", Action::StepBack, "Back", "one step back (pauses; see the timeline)", kBothShells},
    {kKeyBackspace, "backspace", Action::Reset, "Reset", "back to the start of the body", kBothShells},
    {'f', "f", Action::Compare, "Compare", "freeze a copy to compare with (again: end it, keeping this run)",
     kBothShells},
    {'[', "[", Action::Slower, "Slower", "half the speed (down to 1/16)", kBothShells},
    {']', "]", Action::Faster, "Faster", "double the speed (up to 16)", kBothShells},
    {'g', "g", Action::DropBall, "Drop ball", "drop a ball (or put the heavy ball back on top)", kBothShells},
    {'a', "a", Action::InflateOrDeflate, "Deflate", "inflate / deflate", kBothShells},
    {'e', "e", Action::KickSideways, "Kick sideways", "kick the body sideways (node 55)", kBothShells},
    {'r', "r", Action::KickUp, "Kick up", "kick the body upwards (node 12)", kBothShells},
    {'t', "t", Action::ShowSurface, "surface", "the surface on / off", kBothShells},
    {'m', "m", Action::ShowSprings, "springs", "the springs on / off", kBothShells},
    {'n', "n", Action::ShowNodes, "nodes", "the nodes on / off", kBothShells},
    {'s', "s", Action::SmoothShading, "smooth", "smooth / flat shading", kBothShells},
    {'x', "x", Action::Colouring, "colour", "colour the skin by spring strain, by pressure, or not", kBothShells},
    {'i', "i", Action::CameraCloser, "Closer", "camera closer", kBothShells},
    {'k', "k", Action::CameraFarther, "Farther", "camera farther", kBothShells},
    {'j', "j", Action::CameraTurnLeft, "Turn left", "camera around the body, one way", kBothShells},
    {'l', "l", Action::CameraTurnRight, "Turn right", "camera around the body, the other way", kBothShells},
    {'h', "h", Action::CameraLower, "Lower", "camera lower", kBothShells},
    {'u', "u", Action::CameraHigher, "Higher", "camera higher", kBothShells},
    {'c', "c", Action::CameraBack, "Camera", "the camera back to its start", kBothShells},
    {'p', "p", Action::Screenshot, "Screenshot", "save a PNG of the window (where: see the panel)", kDesktop},
    {'v', "v", Action::Video, "Video", "start / stop an MP4 video of the scene", kDesktop},
    {'?', "?", Action::Help, "Help", "this help", kDesktop},
    {kKeyF2, "F2", Action::Panel, "Panel", "hide / show the panel", kDesktop},
    {'q', "q", Action::Quit, "Quit", "quit (the state and the record are kept)", kDesktop},
    {kKeyEscape, "Esc", Action::Quit, "Quit", "quit", kDesktop},
};

/// What each toggle switches: a new drawing toggle is its flag in
/// model/Display.h (which the drawings read), its action and key above,
/// and a row here.
constexpr struct {
    Action action;
    bool render::Display::*flag;
} kToggles[] = {
    {Action::ShowSurface, &render::Display::surface},
    {Action::ShowSprings, &render::Display::springs},
    {Action::ShowNodes, &render::Display::nodes},
    {Action::SmoothShading, &render::Display::smooth},
};

}  // namespace

ActionPart partOf(Action action) {
    switch (action) {
        case Action::PauseOrRun:
        case Action::StepOnce:
        case Action::StepBack:
        case Action::Compare:
        case Action::Reset:
        case Action::Slower:
        case Action::Faster:
            return ActionPart::Clock;
        case Action::InflateOrDeflate:
        case Action::DropBall:
        case Action::KickSideways:
        case Action::KickUp:
            return ActionPart::World;
        case Action::ShowSurface:
        case Action::ShowSprings:
        case Action::ShowNodes:
        case Action::SmoothShading:
        case Action::Colouring:
            return ActionPart::Display;
        case Action::CameraCloser:
        case Action::CameraFarther:
        case Action::CameraTurnLeft:
        case Action::CameraTurnRight:
        case Action::CameraLower:
        case Action::CameraHigher:
        case Action::CameraBack:
            return ActionPart::Camera;
        case Action::Screenshot:
        case Action::Video:
        case Action::Help:
        case Action::Panel:
        case Action::Quit:
            return ActionPart::Shell;
    }
    return ActionPart::Shell;
}

bool isToggle(Action action) { return toggledFlag(action) != nullptr; }

bool render::Display::*toggledFlag(Action action) {
    for (const auto& toggle : kToggles)
        if (toggle.action == action) return toggle.flag;
    return nullptr;
}

std::span<const KeyRow> keyTable() { return kKeys; }

const KeyRow* findKey(unsigned char key, unsigned shell) {
    for (const KeyRow& row : kKeys)
        if (row.key == key && (row.shells & shell)) return &row;
    return nullptr;
}

const KeyRow* findAction(Action action) {
    for (const KeyRow& row : kKeys)
        if (row.action == action) return &row;
    return nullptr;
}

}  // namespace playground
