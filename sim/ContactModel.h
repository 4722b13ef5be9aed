#pragma once

#include <string_view>

/// How the bodies, balls, obstacles and the floor meet.
enum class ContactModel {
    /// The two programs' own rules, to the bit: a ball pushes a node it
    /// finds inside onto its surface and both feel a force of the depth;
    /// the floor turns a node's speed once it is below; and in a world of
    /// several bodies, overlaps found once per substep pushed apart.
    Programs,
    /// Every contact as a limit on the velocities of the points that meet,
    /// solved by impulses at the start of each substep: points close the
    /// gap they have and no more, so nothing passes through anything
    /// whatever its speed (see sim/ContactSolver.h).
    Continuous,
};
/// "programs" or "continuous".
const char* contactModelName(ContactModel model);
/// The model of that name, false for none.
bool findContactModel(std::string_view name, ContactModel& model);
