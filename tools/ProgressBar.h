#pragma once

/// A progress bar on standard error, drawn only when it is a terminal.
class ProgressBar {
public:
    /// `unit` names what is counted ("steps", "frames").
    ProgressBar(long long total, const char* unit);
    /// Shows `done` of the total; redraws only when the bar changes.
    void update(long long done);
    /// Ends the bar's line (if shown).
    void finish();

private:
    long long total_;
    const char* unit_;
    bool shown_;
    int lastPermille_ = -1;
    bool open_ = false;
};
