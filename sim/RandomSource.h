#pragma once

#include <cstdint>

/// The pseudo-random sequence new balls take their start places from. By
/// default it is the sequence of the C library's rand() as glibc gives it
/// unseeded (an additive lagged Fibonacci generator seeded 1), written out
/// here so that a scene draws the same numbers on every platform (the web
/// page's C library has another rand) and no scene shares global state.
class RandomSource {
public:
    /// The largest value next() returns (RAND_MAX of glibc).
    static constexpr std::int32_t kMax = 2147483647;

    explicit RandomSource(std::uint32_t seed = 1);

    /// The next draw, from 0 to kMax.
    std::int32_t next();

    bool operator==(const RandomSource& other) const;
    /// Whether its places lie in the sequence, as next() keeps them: false
    /// only for a source made from bytes that were never one.
    bool wellFormed() const {
        return front_ >= 0 && front_ < kLag && rear_ >= 0 && rear_ < kLag &&
               (front_ - rear_ + kLag) % kLag == kShortLag;
    }

private:
    static constexpr int kLag = 31;      ///< the longer lag of the feedback
    static constexpr int kShortLag = 3;  ///< the shorter one
    std::uint32_t state_[kLag];
    int front_ = kShortLag;  ///< the entry the next draw adds to and replaces
    int rear_ = 0;           ///< the entry it adds, kShortLag places behind
};
