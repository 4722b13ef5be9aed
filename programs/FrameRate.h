#pragma once

#include <optional>
#include <string>

/// The frame rate is measured over this many displayed frames.
constexpr int kFrameRatePeriod = 20;

/// Frames per second of `frames` frames drawn in `elapsedMs` milliseconds;
/// nothing when no time has passed, since such a rate cannot be measured.
std::optional<double> measuredFrameRate(int frames, double elapsedMs);

/// The rate as the window title shows it: truncated to whole frames and
/// written with 1 digit below 10, 2 below 100 and 3 below 1000 (9.99 -> "9",
/// 99.9 -> "99", 999.9 -> "999"). A rate of 1000 or more is written as its
/// whole number of frames, without an exponent; below 1 it reads "0".
std::string frameRateText(double rate);

/// "<title> f-rate: <rate text>/sec".
std::string frameRateTitle(const std::string& title, double rate);
