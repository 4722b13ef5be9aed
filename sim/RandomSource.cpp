#include "sim/RandomSource.h"

namespace {

/// The seed spreads into the table with a multiplicative congruential
/// generator (16807 mod 2^31 - 1, Schrage's method to stay in 32 bits).
std::int32_t spread(std::int32_t word) {
    const std::int32_t hi = word / 127773;
    const std::int32_t lo = word % 127773;
    std::int32_t next = 16807 * lo - 2836 * hi;
    if (next < 0) next += 2147483647;
    return next;
}

/// Draws thrown away after seeding, so the table's start leaves no trace.
constexpr int kWarmUpDraws = 310;

}  // namespace

RandomSource::RandomSource(std::uint32_t seed) {
    state_[0] = seed == 0 ? 1 : seed;
    std::int32_t word = static_cast<std::int32_t>(state_[0]);
    for (int i = 1; i < kLag; ++i) {
        word = spread(word);
        state_[i] = static_cast<std::uint32_t>(word);
    }
    for (int i = 0; i < kWarmUpDraws; ++i) next();
}

std::int32_t RandomSource::next() {
    // r[i] = r[i - 31] + r[i - 3] (mod 2^32), in place of r[i - 31]; the
    // draw is its top 31 bits.
    state_[front_] += state_[rear_];
    const std::uint32_t result = state_[front_] >> 1;
    if (++front_ == kLag) front_ = 0;
    if (++rear_ == kLag) rear_ = 0;
    return static_cast<std::int32_t>(result);
}

bool RandomSource::operator==(const RandomSource& other) const {
    // The two indices always keep the same distance, so the table read from
    // the front index on is the whole state.
    for (int i = 0; i < kLag; ++i)
        if (state_[(front_ + i) % kLag] != other.state_[(other.front_ + i) % kLag]) return false;
    return true;
}
