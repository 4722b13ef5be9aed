#pragma once

namespace playground {

/// Paces the model against the wall clock: a fixed number of steps per
/// second of wall time (times the speed), whatever the frame rate, so the
/// body moves as fast on a 60-frame screen as on a faster one.
class ModelClock {
public:
    /// Steps per second at speed 1.
    static constexpr double kStepsPerSecond = 60.0;
    /// A frame never runs more steps than this; a slower machine or a
    /// hidden tab lets the model fall behind instead of freezing.
    static constexpr int kMaxStepsPerFrame = 32;
    /// Slow motion and fast-forward halve or double the speed within these.
    static constexpr double kSlowest = 1.0 / 16.0;
    static constexpr double kFastest = 16.0;

    /// Adds `seconds` of wall time; returns the whole steps now due.
    int stepsDue(double seconds);
    /// Forgets the time owed (after a pause).
    void restart() { owed_ = 0.0; }
    /// Half the speed (down to kSlowest) or double it (up to kFastest).
    void slower();
    void faster();

    double speed = 1.0;  ///< multiplies kStepsPerSecond

private:
    double owed_ = 0.0;  ///< steps owed, fractions kept for the next frame
};

}  // namespace playground
