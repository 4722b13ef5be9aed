#pragma once

// What a user can ask of the playground, and the keys that ask it: one
// table for the desktop playground and the page, from which the shells'
// keys, their buttons' hints, the help and the docs' key list are made.

#include <span>

#include "model/Display.h"

namespace playground {

/// Something a user asks for by a key, a button or a menu.
enum class Action {
    // the model clock
    PauseOrRun,
    StepOnce,
    StepBack,
    Compare,
    Reset,
    Slower,
    Faster,
    // the world
    InflateOrDeflate,
    DropBall,
    KickSideways,
    KickUp,
    // what is shown
    ShowSurface,
    ShowSprings,
    ShowNodes,
    SmoothShading,
    Colouring,
    // the camera
    CameraCloser,
    CameraFarther,
    CameraTurnLeft,
    CameraTurnRight,
    CameraLower,
    CameraHigher,
    CameraBack,
    // the shell: the window or the page itself
    Screenshot,
    Video,
    Help,
    Panel,
    Quit,
};

/// Who carries an action out: the playground (clock, world, what is
/// shown, camera) or the shell around it.
enum class ActionPart { Clock, World, Display, Camera, Shell };
/// The part of the action's first key row.
ActionPart partOf(Action action);
/// Whether a display action switches one thing on and off (a check box);
/// the colouring steps through its choices instead.
bool isToggle(Action action);
/// The flag of what is shown that toggle `action` switches, or null.
bool render::Display::*toggledFlag(Action action);

/// Keys without a character of their own.
constexpr unsigned char kKeyBackspace = 8;
constexpr unsigned char kKeyEscape = 27;
constexpr unsigned char kKeyF2 = 0x82;

/// The shells a key works in.
enum Shells : unsigned { kDesktop = 1u, kPage = 2u, kBothShells = kDesktop | kPage };

/// One key: the code, its name in the help, what it asks for and who
/// carries that out, the words of its button and of its help line, and the
/// shells that have it.
struct KeyRow {
    unsigned char key;
    const char* name;
    Action action;
    ActionPart part;
    const char* label;
    const char* help;
    unsigned shells;
};

// The programs' letters keep their meaning everywhere: a, e, g, r act on
// the world, t, m, n, s switch what is shown, h, i, j, k, l, u move the
// camera, q quits; records made with them replay as they always have.
inline constexpr KeyRow kKeys[] = {
    {' ', "space", Action::PauseOrRun, ActionPart::Clock, "Pause", "pause / run", kBothShells},
    {'.', ".", Action::StepOnce, ActionPart::Clock, "Step", "one step while paused", kBothShells},
    {',', ",", Action::StepBack, ActionPart::Clock, "Back", "one step back (pauses; see the timeline)", kBothShells},
    {kKeyBackspace, "backspace", Action::Reset, ActionPart::Clock, "Reset", "back to the start of the body",
     kBothShells},
    {'f', "f", Action::Compare, ActionPart::Clock, "Compare",
     "freeze a copy to compare with (again: end it, keeping this run)", kBothShells},
    {'[', "[", Action::Slower, ActionPart::Clock, "Slower", "half the speed (down to 1/16)", kBothShells},
    {']', "]", Action::Faster, ActionPart::Clock, "Faster", "double the speed (up to 16)", kBothShells},
    {'g', "g", Action::DropBall, ActionPart::World, "Drop ball", "drop a ball (or put the heavy ball back on top)",
     kBothShells},
    {'a', "a", Action::InflateOrDeflate, ActionPart::World, "Deflate", "inflate / deflate", kBothShells},
    {'e', "e", Action::KickSideways, ActionPart::World, "Kick sideways", "kick the body sideways (node 55)",
     kBothShells},
    {'r', "r", Action::KickUp, ActionPart::World, "Kick up", "kick the body upwards (node 12)", kBothShells},
    {'t', "t", Action::ShowSurface, ActionPart::Display, "surface", "the surface on / off", kBothShells},
    {'m', "m", Action::ShowSprings, ActionPart::Display, "springs", "the springs on / off", kBothShells},
    {'n', "n", Action::ShowNodes, ActionPart::Display, "nodes", "the nodes on / off", kBothShells},
    {'s', "s", Action::SmoothShading, ActionPart::Display, "smooth", "smooth / flat shading", kBothShells},
    {'x', "x", Action::Colouring, ActionPart::Display, "colour",
     "colour the skin by spring strain, by pressure, or not", kBothShells},
    {'i', "i", Action::CameraCloser, ActionPart::Camera, "Closer", "camera closer", kBothShells},
    {'k', "k", Action::CameraFarther, ActionPart::Camera, "Farther", "camera farther", kBothShells},
    {'j', "j", Action::CameraTurnLeft, ActionPart::Camera, "Turn left", "camera around the body, one way", kBothShells},
    {'l', "l", Action::CameraTurnRight, ActionPart::Camera, "Turn right", "camera around the body, the other way",
     kBothShells},
    {'h', "h", Action::CameraLower, ActionPart::Camera, "Lower", "camera lower", kBothShells},
    {'u', "u", Action::CameraHigher, ActionPart::Camera, "Higher", "camera higher", kBothShells},
    {'c', "c", Action::CameraBack, ActionPart::Camera, "Camera", "the camera back to its start", kBothShells},
    {'p', "p", Action::Screenshot, ActionPart::Shell, "Screenshot", "save a PNG of the window (where: see the panel)",
     kDesktop},
    {'v', "v", Action::Video, ActionPart::Shell, "Video", "start / stop an MP4 video of the scene", kDesktop},
    {'?', "?", Action::Help, ActionPart::Shell, "Help", "this help", kDesktop},
    {kKeyF2, "F2", Action::Panel, ActionPart::Shell, "Panel", "hide / show the panel", kDesktop},
    {'q', "q", Action::Quit, ActionPart::Shell, "Quit", "quit (the state and the record are kept)", kDesktop},
    {kKeyEscape, "Esc", Action::Quit, ActionPart::Shell, "Quit", "quit", kDesktop},
};

/// What each toggle switches: a new drawing toggle is its flag in
/// model/Display.h, its action, key and a row here, and its drawing in the
/// drawings that show it.
struct ToggleRow {
    Action action;
    bool render::Display::*flag;
};
inline constexpr ToggleRow kToggles[] = {
    {Action::ShowSurface, &render::Display::surface},
    {Action::ShowSprings, &render::Display::springs},
    {Action::ShowNodes, &render::Display::nodes},
    {Action::SmoothShading, &render::Display::smooth},
};

/// Every key, in the order the help lists them.
std::span<const KeyRow> keyTable();
/// The row of `key` in `shell` (kDesktop or kPage), or null.
const KeyRow* findKey(unsigned char key, unsigned shell);
/// The first row of `action`, or null: its key and words.
const KeyRow* findAction(Action action);

}  // namespace playground
