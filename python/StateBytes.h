#pragma once

// A scene's snapshot as bytes and back, for pickle: the world's state to
// the bit, what is shown, the hold, the steps and the guard's knowledge.
// The bodies are not in it: the scene is made again from what it was made
// of, and the state put on it.

#include <string>
#include <string_view>

#include "python/Session.h"

namespace wobbleton {

/// `snapshot` without its setup, as bytes.
std::string snapshotBytes(const Snapshot& snapshot);
/// The bytes of snapshotBytes back into `snapshot` (its setup untouched);
/// InputError when they are not such bytes.
void readSnapshotBytes(std::string_view bytes, Snapshot& snapshot);

}  // namespace wobbleton
