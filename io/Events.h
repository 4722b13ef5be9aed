#pragma once

/// The events file of `wobble run --events` and `wobble view --record`:
/// what changes a world, line by line, against the number of steps done
/// when it happens. Reading and writing only; playground/Script.h applies
/// the events to a world and knows the settings' names.
///
///   STEP KEY                 a key of the programs (a e g m n r s t, and the camera's)
///   STEP grab NODE X Y Z     the mouse takes hold of NODE, its target at X Y Z
///   STEP hold X Y Z          the held node's target for the next step
///   STEP release             the mouse lets go
///   STEP set NAME VALUE      a setting changes (playground/Settings.h)
///   STEP material NAME VALUE the body is built again with a material value changed
///   STEP body FILE           another body: the mesh file FILE beside the events file
///   STEP scene FILE          another world: the scene file FILE beside the events file
///   STEP variant NAME        the other scene (jellona or mesh) with the same body
///   STEP drop X Y Z          a ball is dropped at X Y Z
///   STEP camera D H A        the camera the user looks through from now on:
///                            distance D and height H (camera units), angle A
///                            (radians) around the body; the world ignores it
///   STEP reset               back to the start
///   STEP rewind N            back N steps, to the state after STEP - N steps;
///                            what follows is the new history, its STEP
///                            counting on from STEP - N
///   STEP end                 the run ends after STEP steps
///
/// The lines between two rewind lines may stand in any order of STEP; a
/// line after a rewind never has a STEP before the step it went back to.
/// '#' starts a comment line. Numbers are written with nine significant
/// digits, so every float reads back to the same bits.

#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "sim/Body.h"
#include "sim/World.h"

/// What an event does.
enum class EventKind {
    Key,
    Grab,
    Hold,
    Release,
    Set,
    Material,
    Body,
    Scene,
    Variant,
    Drop,
    Reset,
    Rewind,
    End,
    Camera,
    Pan
};

/// One line of an events file.
struct SceneEvent {
    long long step = 0;  ///< steps done when it happens
    EventKind kind = EventKind::Key;
    unsigned char key = 0;      ///< Key
    int node = -1;              ///< Grab
    float x = 0, y = 0, z = 0;  ///< Grab, Hold, Drop; Camera: distance, height, angle; Pan: the view's shift
    /// Set, Material: the value's name; Variant: the variant's; Body, Scene:
    /// the file as written, and in `path` as it is read (beside the events file).
    std::string name;
    std::string path;
    double value = 0.0;  ///< Set, Material: the new value
    long long back = 0;  ///< Rewind: the steps it goes back
    int line = 0;        ///< where it was read, for messages; 0 when made by a program
    /// Body: the body read from `path`, once read (see playground::readEvents).
    std::shared_ptr<const Body> body;
    /// Scene: the world read from `path`, once read (see playground::readEvents).
    std::shared_ptr<const World::Setup> scene;
};

/// Reads the events of `in`; `fileName` names the file in messages, and its
/// folder is where `body` lines find their files.
/// The events come out sorted by step, several at one step in file order,
/// each stretch between rewind lines on its own.
/// On a fault returns false with one line "FILE:LINE: what was wrong" in
/// `error`.
bool parseEvents(std::istream& in, const std::string& fileName, std::vector<SceneEvent>& events, std::string& error);
/// Reads the events file `fileName` as parseEvents does; a file that cannot
/// be opened gives "cannot open events file NAME: why" in `error`.
bool readEventsFile(const std::string& fileName, std::vector<SceneEvent>& events, std::string& error);
/// The line of `event`, without the line end.
std::string eventLine(const SceneEvent& event);
/// The step of the `end` event, or -1 when there is none.
long long endStep(const std::vector<SceneEvent>& events);
/// Whether any event is a rewind.
bool hasRewind(const std::vector<SceneEvent>& events);
