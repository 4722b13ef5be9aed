/*
 * Turns the world's and the energy ledger's numbers into what the panels draw: stacked energy
 * bands with their range, the ledger's list of terms, a body's path and curve on the gas law's
 * diagram, the forces on one node with their sum, and a value per node for colouring the skin with
 * its colour scale. Each function reads only its arguments and returns fresh vectors, so nothing
 * is kept between calls. The colours below are shared by the plot's bands, the ledger rows and the
 * force rows, so a term is drawn in the same colour wherever it appears.
 */
#include "playground/Instruments.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/Physics.h"

namespace playground {
namespace {

// The energies' colours, the same in the plot, the lists and both shells.
constexpr Colour kKineticColour{1.0f, 0.6f, 0.2f};
constexpr Colour kSpringColour{0.4f, 0.8f, 0.3f};
constexpr Colour kGravityColour{0.35f, 0.55f, 1.0f};
constexpr Colour kGasColour{0.78f, 0.45f, 0.95f};
constexpr Colour kOutsideColour{0.3f, 0.85f, 0.85f};
constexpr Colour kLostColour{0.55f, 0.55f, 0.58f};
constexpr Colour kTotalColour{1.0f, 1.0f, 1.0f};
constexpr Colour kAddedColour{1.0f, 0.9f, 0.3f};
constexpr Colour kDriftColour{1.0f, 0.4f, 0.35f};

/// Points of the gas law's curve drawn across the diagram.
constexpr int kCurvePoints = 64;

}  // namespace

// The layers' order must match the values array built for each sample: band k takes values[k], so
// adding a term means adding it in both places in the same position.
EnergyPlot energyPlot(const std::deque<LedgerSample>& history) {
    EnergyPlot plot;
    const struct {
        const char* name;
        Colour colour;
    } layers[] = {{"kinetic", kKineticColour}, {"springs", kSpringColour},  {"gravity", kGravityColour},
                  {"gas", kGasColour},         {"outside", kOutsideColour}, {"lost", kLostColour}};
    for (const auto& layer : layers) plot.bands.push_back({layer.name, layer.colour, {}, {}});
    // The range starts at zero, so the plot always includes the zero line even when every value is
    // positive.
    float low = 0.0f, high = 0.0f;
    for (const LedgerSample& s : history) {
        const Energies& e = s.energies;
        const double values[] = {e.kinetic, e.spring, e.gravity, e.gas, e.outside, s.lost};
        double up = 0.0, down = 0.0;
        for (std::size_t k = 0; k < plot.bands.size(); ++k) {
            const double v = values[k];
            EnergyPlot::Band& band = plot.bands[k];
            // Positive terms stack up from zero and negative ones stack down from it. For example
            // kinetic 2, spring 1 and gas -0.5 give a kinetic band from 0 to 2, a springs band
            // from 2 to 3 and a gas band from -0.5 to 0, leaving up at 3 and down at -0.5.
            if (v >= 0.0) {
                band.low.push_back(float(up));
                band.high.push_back(float(up + v));
                up += v;
            } else {
                band.high.push_back(float(down));
                band.low.push_back(float(down + v));
                down += v;
            }
        }
        // The balance line is the total plus what was lost, and the expected line is the total the
        // ledger started with; the gap between them is the drift.
        plot.balance.push_back(float(e.total() + s.lost));
        plot.expected.push_back(float(s.start));
        plot.steps.push_back(s.step);
        // Only the stack's top and bottom and the two lines set the range; non-finite values are
        // left out so one bad sample cannot blow up the scale.
        for (const float v : {float(up), float(down), plot.balance.back(), plot.expected.back()})
            if (std::isfinite(v)) {
                low = std::min(low, v);
                high = std::max(high, v);
            }
    }
    plot.low = low;
    // A history that is flat at zero, or an empty one, would give no height, so the range becomes
    // low to low + 1.
    plot.high = high > low ? high : low + 1.0f;
    return plot;
}

std::vector<LedgerRow> ledgerRows(const EnergyLedger& ledger) {
    const Energies& e = ledger.now;
    const EnergyFlows& f = ledger.flows;
    std::vector<LedgerRow> rows = {
        {"kinetic", kKineticColour, e.kinetic},          {"springs", kSpringColour, e.spring},
        {"gravity", kGravityColour, e.gravity},          {"gas", kGasColour, e.gas},
        {"outside pressure", kOutsideColour, e.outside}, {"total", kTotalColour, e.total()}};
    // Each flow row reads its EnergyFlows member through the pointer to member in kFlowTable; rows
    // for what was put in are coloured as added and the rest as lost.
    for (const FlowRow& row : kFlowTable)
        rows.push_back({row.label, row.putIn ? kAddedColour : kLostColour, f.*row.member});
    rows.push_back({"lost, less what was put in", kLostColour, f.lost()});
    rows.push_back({"drift (the integrator's error)", kDriftColour, ledger.drift()});
    return rows;
}

GasPoint gasPointOf(const World& world, int body, long long step) {
    const GasState g = world.gasStateOf(body);
    // Volume and inside pressure are passed on as the gas state gives them, while outside pressure
    // and amount are narrowed to float.
    return {step, g.volume, g.inside, float(g.outside), float(g.amount)};
}

GasLawPlot gasLawPlot(const std::deque<GasPoint>& path) {
    GasLawPlot plot;
    if (path.empty()) return plot;
    // The volume bounds start reversed, so the first finite point sets both of them. The pressure
    // bounds start at zero, so zero stays on the axis.
    float vLow = std::numeric_limits<float>::max(), vHigh = -vLow, pLow = 0.0f, pHigh = 0.0f;
    for (const GasPoint& p : path) {
        // Points with a non-finite volume or inside pressure are skipped, so the path vectors can
        // be shorter than `path`.
        if (!std::isfinite(p.volume) || !std::isfinite(p.inside)) continue;
        plot.pathVolume.push_back(p.volume);
        plot.pathInside.push_back(p.inside);
        plot.pathOutside.push_back(p.outside);
        vLow = std::min(vLow, p.volume);
        vHigh = std::max(vHigh, p.volume);
        pHigh = std::max({pHigh, p.inside, p.outside});
        pLow = std::min({pLow, p.inside, p.outside});
    }
    // `now` is always the last point, even when that point was skipped above.
    plot.now = path.back();
    // When no point was finite, vHigh is still below vLow, and the plot keeps its default ranges
    // and has no curve.
    if (!(vHigh >= vLow)) return plot;
    // Room about the path, so the curve shows where the gas would go; the
    // volume stays above 0, where the curve runs off.
    const float margin = std::max(0.15f * (vHigh - vLow), 0.05f * std::max(std::fabs(vHigh), 1e-3f));
    vLow = vLow - margin > 0.0f ? vLow - margin : 0.5f * vLow;
    vHigh = vHigh + margin;
    const float amount = plot.now.amount;
    for (int k = 0; k < kCurvePoints; ++k) {
        const float v = vLow + (vHigh - vLow) * float(k) / float(kCurvePoints - 1);
        // Non-positive volumes, possible when the path itself went below zero, are left off the
        // curve because p = amount / v has no value there.
        if (!(v > 0.0f)) continue;
        const float p = amount / v;
        plot.curveVolume.push_back(v);
        plot.curveInside.push_back(p);
    }
    // The curve's pressures at the path's volumes set the height: the
    // curve over the whole width may run far above the path.
    for (const float v : {std::max(vLow, 1e-6f), vHigh}) pHigh = std::max(pHigh, std::min(amount / v, 2.0f * pHigh));
    plot.volumeLow = vLow;
    plot.volumeHigh = vHigh > vLow ? vHigh : vLow + 1.0f;
    plot.pressureLow = pLow;
    // Five percent of room above the highest pressure.
    plot.pressureHigh = pHigh > pLow ? pHigh * 1.05f : pLow + 1.0f;
    return plot;
}

// Bending has its own darker green, shared with no ledger term. A kind not listed falls through to
// the total's white.
Colour forceColour(NodeForce::Kind kind) {
    switch (kind) {
        case NodeForce::Kind::Spring:
            return kSpringColour;
        case NodeForce::Kind::Bending:
            return {0.2f, 0.55f, 0.2f};
        case NodeForce::Kind::Pressure:
            return kGasColour;
        case NodeForce::Kind::Gravity:
            return kGravityColour;
        case NodeForce::Kind::Drag:
            return kLostColour;
        case NodeForce::Kind::Contact:
            return kKineticColour;
    }
    return kTotalColour;
}

std::vector<ForceRow> forceRows(const World& world, int node) {
    std::vector<ForceRow> rows;
    const std::vector<NodeForce> forces = world.forcesOn(node);
    // With no forces there is no row at all, not even a sum row.
    if (forces.empty()) return rows;
    Vec3 sum(0.0f, 0.0f, 0.0f);
    for (const NodeForce& f : forces) {
        ForceRow row{f.kind, f.element, f.force, f.force.length(), forceColour(f.kind), forceKindName(f.kind)};
        // Pressure rows are renamed outright after their face, while spring and bending rows
        // append their element's index to the kind's name, for example "spring 12".
        if (f.kind == NodeForce::Kind::Pressure) row.name = "pressure of face " + std::to_string(f.element);
        if (f.kind == NodeForce::Kind::Spring || f.kind == NodeForce::Kind::Bending)
            row.name += " " + std::to_string(f.element);
        sum.add(f.force);
        rows.push_back(std::move(row));
    }
    // The sum row carries Contact only to fill the field. Its colour and name are its own, and
    // callers must test isSum rather than the kind; its element is -1.
    ForceRow total{NodeForce::Kind::Contact, -1, sum, sum.length(), kTotalColour, "sum: what the step integrates"};
    total.isSum = true;
    rows.push_back(std::move(total));
    return rows;
}

SkinValues skinValues(const World& world, Colouring colouring) {
    SkinValues skin;
    const int nodes = world.nodeCount();
    skin.values.assign(static_cast<std::size_t>(nodes), 0.0f);
    // `values` always has one entry per node, all zero, even for Colouring::None or an empty
    // world.
    if (colouring == Colouring::None || nodes == 0) return skin;
    std::vector<int> count(static_cast<std::size_t>(nodes), 0);
    const std::span<const Node> n = world.nodes();
    if (colouring == Colouring::Strain) {
        skin.unit = "strain: stretch over the built length";
        // The loop reads only the first springCount minus bendingSprings springs as the body's
        // edges.
        const int edges = world.springCount() - world.body().bendingSprings;
        for (int s = 0; s < edges; ++s) {
            const Body::Link& l = world.body().springs[s];
            const float built = world.builtLength(s);
            // A built length that is zero or not finite is skipped so the division is never taken.
            // Otherwise an edge built 2 long and now 2.5 long has a strain of 0.25, which goes to
            // both of its ends.
            if (!(built > 0.0f)) continue;
            const float strain = n[l.a].position.distanceTo(n[l.b].position) / built - 1.0f;
            for (const int end : {l.a, l.b}) {
                skin.values[end] += strain;
                ++count[end];
            }
        }
    } else {
        skin.unit = "net pressure on the skin: inside less outside";
        const std::span<const Triangle> faces = world.triangles();
        for (int b = 0; b < world.bodyCount(); ++b) {
            // Torn bodies are skipped, so their nodes keep a count of 0 and a value of 0.
            if (world.tornAt(b) >= 0) continue;
            const World::BodyRange& r = world.rangeOf(b);
            const float inside = world.insidePressureOf(b);
            for (int f = r.firstFace; f < r.firstFace + r.faceCount; ++f) {
                // The outside pressure is taken at the face's centroid height, so one body's faces
                // can differ even at the same inside pressure.
                const float net = inside - physics::outsidePressure(world.outsideFactor(), faces[f].centroid.y);
                const Body::Face& face = world.body().faces[f];
                for (const int corner : {face.a, face.b, face.c}) {
                    skin.values[corner] += net;
                    ++count[corner];
                }
            }
        }
    }
    // Each node's sum becomes a mean. Nodes that received nothing stay at 0 and stay out of the
    // range. A non-finite mean stays in values but does not move low or high. If no node counts,
    // the range stays 0 to 0.
    bool first = true;
    for (int i = 0; i < nodes; ++i) {
        if (count[i] == 0) continue;
        float& v = skin.values[i];
        v /= float(count[i]);
        if (!std::isfinite(v)) continue;
        skin.low = first ? v : std::min(skin.low, v);
        skin.high = first ? v : std::max(skin.high, v);
        first = false;
    }
    return skin;
}

Colour skinColour(float value, float low, float high) {
    static constexpr Colour stops[] = {
        {0.15f, 0.3f, 1.0f}, {0.1f, 0.8f, 0.9f}, {0.3f, 0.85f, 0.3f}, {1.0f, 0.9f, 0.2f}, {0.95f, 0.2f, 0.15f}};
    // Equal bounds, or a value that is not finite, put the colour at the middle stop, which is
    // green.
    float t = high > low ? (value - low) / (high - low) : 0.5f;
    if (!std::isfinite(t)) t = 0.5f;
    t = std::clamp(t, 0.0f, 1.0f) * 4.0f;
    // t runs from 0 to 4 across five stops, and k is capped at 3 so that t = 4 blends stops 3 and
    // 4 with u = 1. For example, value 0.6 on 0 to 1 gives t = 2.4, k = 2 and u = 0.4, which lies
    // between green and yellow.
    const int k = std::min(int(t), 3);
    const float u = t - float(k);
    const Colour &a = stops[k], &b = stops[k + 1];
    return {a.r + (b.r - a.r) * u, a.g + (b.g - a.g) * u, a.b + (b.b - a.b) * u};
}

}  // namespace playground
