#pragma once

// The settings a user may change while a world runs: one table, from which
// the desktop's and the page's sliders, `set NAME VALUE` in an events file,
// the help and the docs' list are made. Each name has one spelling; the
// names records were written with before still read.

#include <span>
#include <string>
#include <string_view>

class World;

namespace playground {

/// One setting: its name, the name records once used for it (or null), its
/// words, unit and slider range, and how to read and change it.
struct Setting {
    const char* name;
    const char* oldName;
    const char* label;
    const char* unit;
    double low, high;  ///< the sliders' range; `set` lines may go beyond it
    bool logarithmic;  ///< the slider moves by factors rather than steps
    bool whole;        ///< a whole number
    /// The slider's top is this many times the body's own gas (at least 1)
    /// rather than `high`: bodies differ widely in their gas.
    double timesBodyGas;
    const char* startsAs;  ///< where its start value comes from, in words
    const char* help;
    double (*get)(const World& world);
    void (*set)(World& world, double value);
    /// The material gives its start value: building the body with another
    /// material puts it back; every other setting stays as the user left it.
    bool fromMaterial;
    /// A physical term switched on (1) or off (0): the panels show a check
    /// box, and a `set` line's value is read as off at 0, on otherwise.
    bool isSwitch = false;
};

/// The most substeps a step may take: far beyond any body's need, and few
/// enough that one step ends in a moment.
constexpr int kMostSubsteps = 1000;

/// Every setting, in the order the panels show them.
std::span<const Setting> settingTable();
/// The setting called `name` in either spelling, or null.
const Setting* findSetting(std::string_view name);
/// Whether `value` may be given to `setting`, whatever door it comes
/// through (a panel, a `set` line, a scene file, a sweep axis, Python): a
/// finite number, whole where the setting counts, within what the
/// simulation can take (a time step above 0, substeps from 1 to
/// kMostSubsteps, no negative gas, drag, stiffness or ball radius, a ball
/// mass above 0). False with the reason, one line naming the setting, in
/// `why`; nothing is clamped.
bool acceptsValue(const Setting& setting, double value, std::string& why);
/// The slider's top for `world`'s body.
double sliderHigh(const Setting& setting, const World& world);

}  // namespace playground
