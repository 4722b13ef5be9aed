/*
 * Lookups over the key table: a key in a shell, an action's row, and the display flag a toggle
 * switches. Each is a linear scan that returns the first match, so for Quit, which has both 'q'
 * and Esc, the 'q' row wins.
 */
#include "playground/Keys.h"

namespace playground {

ActionPart partOf(Action action) {
    const KeyRow* row = findAction(action);
    // An action without a row counts as the shell's.
    return row ? row->part : ActionPart::Shell;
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
