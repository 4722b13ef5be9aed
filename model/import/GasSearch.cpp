// The gas value, found by simulating: the scenes are built from mesh text
// through the parser, as the programs build theirs.

#include "model/import/GasSearch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "io/MeshParser.h"
#include "model/import/TriangleSoup.h"
#include "sim/Scene.h"

namespace {

/// Steps of one trial: the inflate ramp reaches full pressure after 71
/// steps; the body has settled well before the end, and the volume is
/// averaged over the last `kSettleWindow` steps.
constexpr int kTrialSteps = 1200;
constexpr int kSettleWindow = 400;
/// A body held by its skin (a material other than the default) is filled
/// until it settles this much above its built volume: the taut skin then
/// carries a ball on top and a rain of balls without denting or leaning
/// (measured on a capsule: at the built volume the first ball sinks into
/// its top and the rain knocks it over; docs/wobble.md).
constexpr double kTautVolume = 1.05;
/// The smallest volume is watched from this step on, once the ramp has
/// filled the body.
constexpr int kRampSteps = 100;
/// The settled volume may differ this much from the built volume.
constexpr double kVolumeTolerance = 0.015;
/// The ball test: a ball every 40 steps, as a user holding 'g' might, then time to settle.
constexpr int kBallTestSteps = 1600;
constexpr int kBallEvery = 40;
/// Under the balls the body may be pressed to this share of its built
/// volume; below it, it has collapsed.
constexpr double kLeastVolumeUnderBalls = 0.2;
/// A node farther than this from the origin (model units, 50 times the
/// body's size) has been thrown out of the scene.
constexpr double kReach = 1000.0;
/// The shipped balloon: gas 8 for about 15.5 units of volume and edges about 0.4 long.
constexpr double kReferenceGas = 8.0, kReferenceVolume = 15.5, kReferenceEdge = 0.4;
/// Doublings and halvings tried to bracket the gas value: a range of 2^12.
constexpr int kBracketTries = 12;
/// Halvings of the bracket on a log scale: a 2^12 range to 0.1% and finer.
constexpr int kBisections = 14;

struct Trial {
    bool finite = true;
    ShapeKept shape;          ///< at the end of the trial
    double settled = 0.0;     ///< mean volume over the settle window
    double smallest = 1e300;  ///< smallest volume after the ramp
    std::string problem;
};

/// Builds the jellona scene from mesh text through the parser, as the
/// programs do.
std::unique_ptr<Scene> sceneFromText(const std::string& text, std::string& problem) {
    MeshParse mesh = parseMesh(text, "the imported body");
    if (!mesh.body || mesh.body->nodeCount() == 0) {
        problem = "the mesh does not load: " + (mesh.body ? std::string("it has no nodes") : mesh.error);
        return nullptr;
    }
    return std::make_unique<Scene>(kJellonaVariant, std::move(*mesh.body));
}

/// Whether every node is still near the scene (finite is not enough: a
/// node thrown far away ends the body as surely).
bool withinReach(const Scene& scene) {
    return std::all_of(scene.nodes().begin(), scene.nodes().end(), [](const Node& node) {
        return std::max({std::fabs(node.position.x), std::fabs(node.position.y), std::fabs(node.position.z)}) <= kReach;
    });
}

/// The trial's kinds: the body alone, with the scene's first ball, with a rain of balls.
enum class Balls { None, First, Rain };

Trial runTrial(const BodyMesh& mesh, float gas, Balls balls) {
    Trial trial;
    BodyMesh copy = mesh;
    copy.gas = gas;
    auto scene = sceneFromText(writeMeshText(copy), trial.problem);
    if (!scene) {
        trial.finite = false;
        return trial;
    }
    const int steps = balls == Balls::Rain ? kBallTestSteps : balls == Balls::First ? kShapeSteps : kTrialSteps;
    // Alone, the body gives the same answer whatever the balls; with balls,
    // they land where they land in a freshly started program.
    if (balls == Balls::None) scene->removeBall(0);
    double sum = 0;
    for (int s = 0; s < steps; ++s) {
        if (balls == Balls::Rain && s > 0 && s % kBallEvery == 0 && s / kBallEvery < kBallTestBalls) scene->addBall();
        scene->step();
        const double v = scene->volume;
        if (!std::isfinite(v)) {
            trial.finite = false;
            return trial;
        }
        if (s >= kRampSteps) trial.smallest = std::min(trial.smallest, v);
        if (s >= steps - kSettleWindow) sum += v;
    }
    trial.finite = scene->isFinite() && withinReach(*scene);
    trial.settled = sum / kSettleWindow;
    std::vector<Vec3> now;
    for (const Node& n : scene->nodes()) now.push_back(n.position);
    trial.shape = shapeKept(scene->body(), now);
    return trial;
}

std::string gasText(double gas) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", gas);
    return text;
}

/// The search: trials of gas values, each giving the settled volume's
/// ratio to the built one.
class Search {
public:
    Search(const BodyMesh& mesh, GasChoice& choice) : mesh_(mesh), choice_(choice) {}
    /// The ratio at `gas` (NaN when the body does not stay finite or its
    /// volume turns inside out).
    double ratioAt(double gas) {
        trial = runTrial(mesh_, static_cast<float>(gas), Balls::None);
        ++choice_.probes;
        const double target = mesh_.material != Material() ? kTautVolume : 1.0;
        return trial.finite && trial.settled > 0 ? trial.settled / (choice_.builtVolume * target)
                                                 : std::numeric_limits<double>::quiet_NaN();
    }
    /// Finds the gas value from a first guess; false with the problem set.
    bool find(double& gas);
    Trial trial;

private:
    bool bracket(double& gas, double& lo, double& hi, double& rlo, double& rhi);
    const BodyMesh& mesh_;
    GasChoice& choice_;
};

/// Brackets the built volume: too little gas lets the body sag, too much
/// blows it up. For the default material a trial that does not stay finite
/// counts as neither and ends the search; a body of another material is
/// held by its skin, and one that blows up had too much gas.
bool Search::bracket(double& gas, double& lo, double& hi, double& rlo, double& rhi) {
    const bool skinHolds = mesh_.material != Material();
    auto ratio = [&](double g) {
        const double r = ratioAt(g);
        return std::isfinite(r) || !skinHolds ? r : std::numeric_limits<double>::infinity();
    };
    double r = ratio(gas);
    if (!trial.problem.empty()) {
        choice_.problem = trial.problem;
        return false;
    }
    for (int i = 0; i < kBracketTries && !std::isnan(r) && (lo == 0 || hi == 0); ++i) {
        (r < 1 ? lo : hi) = gas;
        (r < 1 ? rlo : rhi) = r;
        if (lo == 0 || hi == 0) {
            gas = r < 1 ? gas * 2 : gas / 2;
            r = ratio(gas);
        }
    }
    if (std::isnan(r))
        choice_.problem = "the body does not stay finite with gas " + gasText(gas) +
                          " while inflating; its triangles may be too small or too thin (import with a larger --edge)";
    else if (lo == 0 || hi == 0)
        choice_.problem = "no gas value between " + gasText(gas / std::ldexp(1.0, kBracketTries)) + " and " +
                          gasText(gas) + " inflates the body to its built volume";
    return choice_.problem.empty();
}

bool Search::find(double& gas) {
    double lo = 0, hi = 0, rlo = 0, rhi = 0;
    if (!bracket(gas, lo, hi, rlo, rhi)) return false;
    // Bisection on a log scale, from the closer end (the lower when the
    // upper blew up).
    const bool skinHolds = mesh_.material != Material();
    const bool loCloser = !std::isfinite(rhi) || std::fabs(rlo - 1) < std::fabs(rhi - 1);
    gas = loCloser ? lo : hi;
    double r = loCloser ? rlo : rhi;
    for (int i = 0; i < kBisections && std::fabs(r - 1) > kVolumeTolerance; ++i) {
        const double mid = std::sqrt(lo * hi);
        double rm = ratioAt(mid);
        if (!std::isfinite(rm) && skinHolds) {
            hi = mid;  // too much gas
            continue;
        }
        if (!std::isfinite(rm)) {
            choice_.problem = "the body does not stay finite with gas " + gasText(mid);
            return false;
        }
        (rm < 1 ? lo : hi) = mid;
        gas = mid;
        r = rm;
    }
    return true;
}

/// The first guess: tension per unit length grows as the edges get
/// shorter, and the gas needed grows with the size of the body; from the
/// balloon's value.
double firstGuess(const BodyMesh& mesh, double volume) {
    // A skin without tension: the gas need only balance the outside air at
    // about mid-height, 0.4 - 1.5 / 20 of the variant's factor (equal to
    // the gas factor).
    if (mesh.material.restLengthFactor >= 1.0f) return volume * (0.4 - 1.5 / 20.0);
    const double edge = meanEdgeLength(TriangleSoup{mesh.nodes, mesh.faces});
    return kReferenceGas * std::pow(volume / kReferenceVolume, 2.0 / 3.0) * (kReferenceEdge / (edge > 0 ? edge : 1));
}

/// Balls landing on light nodes are what makes a fine mesh blow up.
void ballTest(const BodyMesh& mesh, GasChoice& choice) {
    const Trial withBalls = runTrial(mesh, choice.gas, Balls::Rain);
    ++choice.probes;
    if (!withBalls.finite || withBalls.smallest < kLeastVolumeUnderBalls * choice.builtVolume) {
        choice.problem = std::string("the body ") + (withBalls.finite ? "collapses" : "does not stay finite") +
                         " when balls land on it: " +
                         (mesh.material == Material()
                              ? "its nodes are too light (import with a larger --edge)"
                              : "its skin is too soft or its step too long (give it more bending or substeps with "
                                "--material)");
        return;
    }
    choice.ballTest = true;
    choice.ok = true;
    {
        choice.afterBalls = withBalls.shape;
        const Trial first = runTrial(mesh, choice.gas, Balls::First);
        ++choice.probes;
        choice.firstBall = first.shape;
        choice.shapeMeasured = true;
        if (!first.finite) {
            choice.problem = "the body does not stay finite with the scene's first ball";
            choice.ok = false;
        }
    }
}

}  // namespace

GasChoice chooseGas(const BodyMesh& mesh, float fixedGas) {
    GasChoice choice;
    choice.builtVolume = enclosedVolume(TriangleSoup{mesh.nodes, mesh.faces});
    Search search(mesh, choice);
    double gas = fixedGas > 0 ? fixedGas : firstGuess(mesh, choice.builtVolume);
    if (fixedGas > 0) {
        search.ratioAt(gas);
        if (!search.trial.finite)
            choice.problem = search.trial.problem.empty()
                                 ? "with gas " + gasText(fixedGas) + " the body does not stay finite"
                                 : search.trial.problem;
    } else {
        search.find(gas);
    }
    if (!choice.problem.empty()) return choice;
    // Three significant digits are plenty; a found value is tried again as
    // it will be written.
    choice.gas = std::strtof(gasText(gas).c_str(), nullptr);
    if (fixedGas <= 0 && !std::isfinite(search.ratioAt(choice.gas))) {
        choice.problem = "the body does not stay finite with gas " + gasText(choice.gas);
        return choice;
    }
    choice.settledVolume = search.trial.settled;
    ballTest(mesh, choice);
    return choice;
}
