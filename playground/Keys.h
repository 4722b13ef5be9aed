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

/// One key: the code, its name in the help, what it asks for, the words of
/// its button and of its help line, and the shells that have it.
struct KeyRow {
    unsigned char key;
    const char* name;
    Action action;
    const char* label;
    const char* help;
    unsigned shells;
};

/// Every key, in the order the help lists them.
std::span<const KeyRow> keyTable();
/// The row of `key` in `shell` (kDesktop or kPage), or null.
const KeyRow* findKey(unsigned char key, unsigned shell);
/// The first row of `action`, or null: its key and words.
const KeyRow* findAction(Action action);

}  // namespace playground
