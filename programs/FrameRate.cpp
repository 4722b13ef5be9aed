#include "programs/FrameRate.h"

#include <cmath>
#include <cstdio>

std::optional<double> measuredFrameRate(int frames, double elapsedMs) {
    if (!(elapsedMs > 0.0)) return std::nullopt;
    return frames * 1000.0 / elapsedMs;
}

std::string frameRateText(double rate) {
    const double whole = std::trunc(rate);
    char text[64];
    if (whole >= 1000.0) {
        // The general format would switch to an exponent here ("1.23e+03"),
        // which reads badly in a title.
        std::snprintf(text, sizeof text, "%.0f", whole);
        return text;
    }
    int digits = 2;
    if (whole >= 100.0) digits = 3;
    if (whole < 10.0) digits = 1;
    std::snprintf(text, sizeof text, "%.*g", digits, whole);
    return text;
}

std::string frameRateTitle(const std::string& title, double rate) {
    return title + " f-rate: " + frameRateText(rate) + "/sec";
}
