#pragma once

/// The events file of `wobble run --events` and `wobble view --record`:
/// what changes a scene, line by line, against the number of steps done
/// when it happens. Reading and writing only; playground/Script.h applies
/// the events to a scene.
///
///   STEP KEY                a key of the programs (a e g m n r s t)
///   STEP grab NODE X Y Z    the mouse takes hold of NODE, its target at X Y Z
///   STEP hold X Y Z         the held node's target for the next step
///   STEP release            the mouse lets go
///   STEP set NAME VALUE     a setting of the step changes (see kSettingNames)
///   STEP drop X Y Z         a ball is dropped at X Y Z
///   STEP reset              back to the start
///   STEP end                the run ends after STEP steps
///
/// '#' starts a comment line. Numbers are written with nine significant
/// digits, so every float reads back to the same bits.

#include <istream>
#include <string>
#include <vector>

/// What an event does.
enum class EventKind { Key, Grab, Hold, Release, Set, Drop, Reset, End };

/// One line of an events file.
struct SceneEvent {
    long long step = 0;  ///< steps done when it happens
    EventKind kind = EventKind::Key;
    unsigned char key = 0;      ///< Key
    int node = -1;              ///< Grab
    float x = 0, y = 0, z = 0;  ///< Grab, Hold, Drop
    std::string name;           ///< Set: the setting
    double value = 0.0;         ///< Set: its new value
};

/// The settings a `set` line may change: the gas amount and the fields of
/// SceneTuning.
extern const char* const kSettingNames[];
extern const int kSettingCount;
/// Whether `name` is one of kSettingNames.
bool isSettingName(const std::string& name);

/// Reads the events of `in`; `fileName` only names the file in the message.
/// The events come out sorted by step, several at one step in file order.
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
