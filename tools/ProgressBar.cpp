/*
 * Draws a 40-character text bar on standard error, redrawing only when the per-mille value
 * changes.
 */
#include "tools/ProgressBar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

// A total of zero or less becomes 1, so update never divides by zero.
ProgressBar::ProgressBar(long long total, const char* unit)
    : total_(total > 0 ? total : 1), unit_(unit), shown_(isatty(STDERR_FILENO) != 0) {}

void ProgressBar::update(long long done) {
    if (!shown_) return;
    // done is clamped to the total: 250 of 1000 gives 250 per mille, 10 of 40 marks filled, and
    // "25%".
    const int permille = static_cast<int>(1000 * std::min(done, total_) / total_);
    if (permille == lastPermille_) return;
    lastPermille_ = permille;
    const int width = 40;
    const int filled = permille * width / 1000;
    std::fprintf(stderr, "\r[%.*s%*s] %3d%% %lld/%lld %s", filled, "########################################",
                 width - filled, "", permille / 10, done, total_, unit_);
    std::fflush(stderr);
    open_ = true;
}

void ProgressBar::finish() {
    if (open_) std::fputc('\n', stderr);
    open_ = false;
}
