// Headless soak: a shipped body under a long, seeded random key script, as a
// restless user would play it (balls up to the limit and again once they have
// rolled away, kicks, inflating and deflating, the display switches), with
// every node and ball checked after every step.
//
//   wobble_soak --variant jellona|mesh --mesh FILE --steps N [--seed S]
//               [--events FILE] [--state FILE]
//
// Fails (exit 1) when a position or velocity is not finite, when a pinned
// node moves other than onto a ball's surface, when a body inflated for a
// while is not back in its shape, or when the heap grows while balls come
// and go. --events writes the key script in the form
// `wobble run --events` reads, and --state the final state as `wobble run
// --state` writes it, so any run can be replayed with the user command.

#include <malloc.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "io/MeshFile.h"
#include "io/StateFile.h"
#include "sim/Scene.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // its allocator keeps freed blocks a while; LeakSanitizer checks instead
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line[n] == ':') return std::atol(line.c_str() + n + 1);
    return -1;
}

/// Bytes the program holds on the heap right now.
long heapInUse() { return static_cast<long>(mallinfo2().uordblks); }

/// A restless user. Balls (jellona): g held down up to the limit and some
/// presses past it, then wait until nearly all have rolled off the edge, and
/// again. The heavy ball (jellona_mesh): g now and then, and in bursts that
/// hold it up at the start height. Both: inflate/deflate toggles, some of
/// them mashed; bursts of kicks; the display switches; now and then a key
/// held down for a few seconds.
class User {
public:
    User(unsigned long long seed, bool fallingBalls) : rng_(seed), falling_(fallingBalls) {}

    /// Keys pressed once `step` steps are done, before the next.
    void keysAt(long long step, const Scene& scene, std::vector<unsigned char>& keys) {
        keys.clear();
        if (falling_) {
            hail(step, scene, keys);
        } else if (chance(1.0 / 1500)) {
            burst('g', uniform(1, 12), step);
        }
        if (chance(1.0 / 3000)) burst('a', chance(0.2) ? uniform(2, 9) : 1, step);
        if (chance(1.0 / 400)) burst(chance(0.5) ? 'e' : 'r', uniform(1, 30), step);
        if (chance(1.0 / 2000)) keys.push_back("mnst"[uniform(0, 3)]);
        if (chance(1.0 / 20000)) hold("aegr"[uniform(0, 3)], uniform(100, 600), step);
        for (Stream& k : streams_) {
            if (k.left == 0 || k.next > step) continue;
            keys.push_back(k.key);
            k.next = step + uniform(k.minGap, k.maxGap);
            --k.left;
        }
    }

    long long hails = 0;

private:
    /// Presses of one key still to come, one every minGap to maxGap steps.
    struct Stream {
        unsigned char key;
        int left;
        long long next;
        int minGap, maxGap;
    };

    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }

    /// Starts `count` presses of `key` in a free slot (none free: the user is
    /// busy). Nothing is allocated once running, so the heap figures are the scene's.
    void start(unsigned char key, int count, long long from, int minGap, int maxGap) {
        for (Stream& k : streams_)
            if (k.left == 0) {
                k = {key, count, from, minGap, maxGap};
                return;
            }
    }
    /// A fast typist: a press every 2 to 6 steps.
    void burst(unsigned char key, int count, long long from) { start(key, count, from, 2, 6); }
    /// A key held down: one press per step.
    void hold(unsigned char key, int count, long long from) { start(key, count, from, 1, 1); }

    void hail(long long step, const Scene& scene, std::vector<unsigned char>& keys) {
        if (filling_) {
            // g held down: with 99 balls to draw the frames are slow, and the
            // key repeat brings one or two presses per frame.
            const int n = uniform(1, 2);
            for (int i = 0; i < n; ++i) keys.push_back('g');
            if (scene.ballCount() >= Scene::kBallLimit && --extra_ < 0) {
                filling_ = false;
                waitUntil_ = step + 60000;  // give up waiting for the last few after a while
            }
        } else if (scene.ballCount() > 3 && step < waitUntil_) {
            restUntil_ = step + uniform(0, 5000);  // then a while with the few that are left
        } else if (step >= restUntil_) {
            filling_ = true;
            extra_ = uniform(0, 30);  // presses past the limit do nothing
            ++hails;
        }
    }

    std::mt19937_64 rng_;
    bool falling_;
    Stream streams_[8] = {};
    bool filling_ = false;
    long long waitUntil_ = 0, restUntil_ = 0;
    int extra_ = 0;
};

struct Options {
    const SceneVariant* variant = &kJellonaVariant;
    std::string mesh, events, state;
    long long steps = 0;
    unsigned long long seed = 1;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        if (arg == "--variant") {
            if (!(o.variant = findVariant(value))) return false;
        } else if (arg == "--mesh") {
            o.mesh = value;
        } else if (arg == "--steps") {
            o.steps = std::atoll(value);
        } else if (arg == "--seed") {
            o.seed = std::strtoull(value, nullptr, 10);
        } else if (arg == "--events") {
            o.events = value;
        } else if (arg == "--state") {
            o.state = value;
        } else {
            return false;
        }
    }
    return !o.mesh.empty() && o.steps > 0;
}

/// Heap and resident memory at one moment of the run.
struct Sample {
    long long step;
    int balls;
    long heap, rssKiB, peakKiB;
};

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::cerr << "usage: wobble_soak --variant jellona|mesh --mesh FILE --steps N [--seed S] [--events FILE] "
                     "[--state FILE]\n";
        return 2;
    }
    MeshParse mesh = loadMeshFile(o.mesh);
    if (!mesh.body || mesh.body->nodeCount() == 0) {
        std::cerr << "wobble_soak: no body loaded from " << o.mesh << ": " << mesh.error << "\n";
        return 1;
    }
    Scene scene(*o.variant, std::move(*mesh.body));
    const bool falling = o.variant->ballKind == BallKind::Falling;
    std::FILE* events = o.events.empty() ? nullptr : std::fopen(o.events.c_str(), "w");
    if (!o.events.empty() && !events) {
        std::perror(o.events.c_str());
        return 1;
    }
    // The stream's own buffer would be allocated at the first key press,
    // which may come after the heap's first sample.
    static char eventsBuffer[1 << 16];
    if (events) std::setvbuf(events, eventsBuffer, _IOFBF, sizeof eventsBuffer);

    std::vector<Vec3> pinnedAt(scene.nodeCount());
    for (int i = 0; i < scene.nodeCount(); ++i) pinnedAt[i] = scene.nodes()[i].position;
    User user(o.seed, falling);
    std::vector<unsigned char> keys;
    keys.reserve(64);
    long long presses[256] = {};
    long long ballsAdded = 0, ballsLost = 0, pinnedMoves = 0;
    float lowVolume = 1e30f, highVolume = -1e30f, farthest = 0.0f;
    // The volume once the body has been inflated for a while: a body that
    // folded or turned inside out would stay small however long it is inflated.
    constexpr long long kSettleSteps = 3000;
    long long inflatedFor = 0;
    float lowInflated = 1e30f, highInflated = -1e30f;
    // And when it is also calm: no ball on it (jellona) and no kick for a while.
    long long lastKick = 0;
    float lowCalm = 1e30f, highCalm = -1e30f;
    std::vector<Sample> samples;
    samples.reserve(16);
    const long long warmUp = std::min<long long>(o.steps / 10, 50000);
    auto sample = [&](long long step) {
        samples.push_back({step, falling ? scene.ballCount() : 1, kSanitized ? -1 : heapInUse(), statusKiB("VmRSS"),
                           statusKiB("VmHWM")});
    };
    auto fail = [&](long long step, const std::string& what) {
        std::fprintf(stderr, "wobble_soak: %s, step %lld: %s\n", o.variant->name, step, what.c_str());
        if (events) std::fclose(events);
        return 1;
    };

    for (long long s = 0; s < o.steps; ++s) {
        user.keysAt(s, scene, keys);
        for (unsigned char k : keys) {
            const int before = scene.ballCount();
            applySceneKey(scene, k);
            ballsAdded += scene.ballCount() - before;
            ++presses[k];
            if (k == 'e' || k == 'r') lastKick = s;
            if (events) std::fprintf(events, "%lld %c\n", s, k);
        }
        // The heavy ball presses nodes where it stands before the step moves it.
        const Vec3 heavyBefore = falling ? Vec3(0, 0, 0) : scene.heavyBall().position;
        const int ballsBefore = scene.ballCount();
        scene.step();
        ballsLost += ballsBefore - scene.ballCount();

        for (int i = 0; i < scene.nodeCount(); ++i) {
            const Node& n = scene.nodes()[i];
            if (!finite(n.position) || !finite(n.velocity))
                return fail(s + 1, "node " + std::to_string(i) + " is not finite");
            farthest = std::max(farthest, n.position.length());
            if (!n.fixed ||
                (n.position.x == pinnedAt[i].x && n.position.y == pinnedAt[i].y && n.position.z == pinnedAt[i].z))
                continue;
            // Only a ball moves a pinned node, and only onto its own surface.
            bool onBall = false;
            if (falling) {
                for (int b = 0; b < scene.ballCount() && !onBall; ++b)
                    onBall =
                        std::fabs(n.position.distanceTo(scene.balls()[b].position) - scene.balls()[b].radius) < 1e-4f;
            } else {
                onBall = std::fabs(n.position.distanceTo(heavyBefore) - scene.ballRadius()) < 1e-4f;
            }
            if (!onBall) return fail(s + 1, "pinned node " + std::to_string(i) + " moved, but not onto a ball");
            pinnedAt[i] = n.position;
            ++pinnedMoves;
        }
        if (falling) {
            for (int b = 0; b < scene.ballCount(); ++b)
                if (!finite(scene.balls()[b].position) || !finite(scene.balls()[b].velocity))
                    return fail(s + 1, "ball " + std::to_string(b) + " is not finite");
        } else if (!finite(scene.heavyBall().position) || !finite(scene.heavyBall().velocity)) {
            return fail(s + 1, "the heavy ball is not finite");
        }
        lowVolume = std::min(lowVolume, scene.volume);
        highVolume = std::max(highVolume, scene.volume);
        inflatedFor = scene.inflating ? inflatedFor + 1 : 0;
        if (inflatedFor >= kSettleSteps) {
            lowInflated = std::min(lowInflated, scene.volume);
            highInflated = std::max(highInflated, scene.volume);
            if ((!falling || scene.ballCount() == 0) && s - lastKick >= 1000) {
                lowCalm = std::min(lowCalm, scene.volume);
                highCalm = std::max(highCalm, scene.volume);
            }
        }
        if (s + 1 == warmUp || (s + 1) % (o.steps / 10 > 0 ? o.steps / 10 : 1) == 0) sample(s + 1);
    }
    if (events) {
        const bool closed = std::fclose(events) == 0;
        events = nullptr;
        if (!closed) return fail(o.steps, "cannot write " + o.events);
    }
    if (!o.state.empty()) {
        std::FILE* state = std::fopen(o.state.c_str(), "w");
        if (!state) return fail(o.steps, "cannot write " + o.state);
        writeState(state, scene);
        std::fclose(state);
    }

    std::printf("%s: %lld steps, seed %llu, %s\n", o.variant->name, o.steps, o.seed, o.mesh.c_str());
    std::printf("  keys:");
    for (int key = 0; key < 256; ++key)
        if (presses[key]) std::printf(" %c=%lld", key, presses[key]);
    std::printf("\n");
    if (falling)
        std::printf("  balls added %lld, lost off the edge %lld, hails to the limit %lld\n", ballsAdded, ballsLost,
                    user.hails);
    std::printf("  volume %.3f .. %.3f, farthest node %.3f from the origin, pinned nodes moved by a ball %lld times\n",
                lowVolume, highVolume, farthest, pinnedMoves);
    if (lowInflated <= highInflated)
        std::printf(
            "  volume after %lld steps inflated %.3f .. %.3f; calm (no ball on it, no kick for 1000 steps) "
            "%.3f .. %.3f\n",
            kSettleSteps, lowInflated, highInflated, lowCalm, highCalm);
    std::printf("  %10s %6s %12s %10s %10s\n", "step", "balls", "heap bytes", "RSS KiB", "peak KiB");
    for (const Sample& m : samples)
        std::printf("  %10lld %6d %12ld %10ld %10ld\n", m.step, m.balls, m.heap, m.rssKiB, m.peakKiB);

    // Back in shape once inflated: the bands of the long-run unit tests.
    // Alone and calm, the balloon holds about 16 units; the cushion always
    // carries the heavy ball, which squeezes it to about 11 when it lands
    // and lets it spring back to about 22.
    if (falling && lowCalm <= highCalm && (lowCalm < 12.0f || highCalm > 20.0f))
        return fail(o.steps, "the balloon, inflated and calm, did not come back to its shape");
    if (!falling && lowInflated <= highInflated && (lowInflated < 9.0f || highInflated > 25.0f))
        return fail(o.steps, "the cushion, inflated, did not come back to its shape");

    if (!kSanitized && samples.size() >= 2) {
        // Flat: after the warm-up the heap only varies with the number of
        // live balls, and the resident peak no longer grows.
        const Sample& first = samples.front();
        const Sample& last = samples.back();
        const long perBall = static_cast<long>(sizeof(Ball)) + 32;
        const long allowed = (last.balls - first.balls) * perBall + 4096;
        if (last.heap - first.heap > allowed)
            return fail(o.steps, "the heap grew by " + std::to_string(last.heap - first.heap) + " bytes");
        if (last.peakKiB - first.peakKiB > 256)
            return fail(o.steps, "the resident peak grew by " + std::to_string(last.peakKiB - first.peakKiB) + " KiB");
        std::printf("  memory flat: heap %+ld bytes, resident peak %+ld KiB from step %lld to %lld\n",
                    last.heap - first.heap, last.peakKiB - first.peakKiB, first.step, last.step);
    }
    return 0;
}
