// The elements a world hands out (nodes, springs, faces, each pointing at
// the others) and the step's arrays its loops read: built once per body,
// and kept in step with each other when one side changed.

#include <algorithm>
#include <cstddef>
#include <utility>

#include "sim/Physics.h"
#include "sim/World.h"

std::span<Node> World::nodes() {
    syncElements();
    arraysStale_ = true;
    ledgerStale_ = true;
    return nodes_;
}

std::span<const Node> World::nodes() const {
    syncElements();
    return nodes_;
}

std::span<Spring> World::springs() {
    syncElements();  // a spring's force goes to its nodes
    arraysStale_ = springsStale_ = true;
    ledgerStale_ = true;
    return springs_;
}

std::span<const Spring> World::springs() const {
    syncElements();  // a spring is read through its nodes
    return springs_;
}

std::span<Triangle> World::triangles() {
    syncElements();
    arraysStale_ = true;  // a face's pressure goes to its nodes
    ledgerStale_ = true;
    return triangles_;
}

std::span<const Triangle> World::triangles() const {
    syncElements();
    return triangles_;
}

// The elements in the body's order, their pointers into the world's own
// arrays, which keep their places until the next reset.
void World::buildElements() {
    const Body& b = body_;
    nodes_.clear();
    nodes_.reserve(b.positions.size());
    for (std::size_t i = 0; i < b.positions.size(); ++i) {
        Node& n = nodes_.emplace_back(b.positions[i].x, b.positions[i].y, b.positions[i].z);
        n.position = b.positions[i];
        n.fixed = b.pinned[i] != 0;
        n.mass = b.masses[i];
    }
    springs_.clear();
    springs_.reserve(b.springs.size());
    for (const Body::Link& s : b.springs)
        springs_.emplace_back(&nodes_[s.a], &nodes_[s.b], s.restLength, s.linearStiffness, s.quadraticStiffness);
    // Each edge spring's length as built, measured as the spring measured
    // it when it was made; a bending spring rests at its built length.
    builtLength_.assign(b.springs.size(), 0.0f);
    for (std::size_t i = 0; i < b.springs.size(); ++i) {
        const Body::Link& s = b.springs[i];
        Vec3 d;
        d.setDifference(b.positions[s.a], b.positions[s.b]);
        builtLength_[i] = i < b.springs.size() - static_cast<std::size_t>(b.bendingSprings) ? d.length() : s.restLength;
    }
    faceReach_ = 0.0f;
    for (const Body::Face& f : b.faces)
        for (const auto& [p, q] : {std::pair{f.a, f.b}, std::pair{f.b, f.c}, std::pair{f.c, f.a}})
            faceReach_ = std::max(faceReach_, 2.0f * b.positions[p].distanceTo(b.positions[q]));
    triangles_.clear();
    triangles_.reserve(b.faces.size());
    for (const Body::Face& f : b.faces) triangles_.emplace_back(&nodes_[f.a], &nodes_[f.b], &nodes_[f.c]);
    adjacency_.clear();
    adjacency_.reserve(b.lists.size());
    for (int face : b.lists) adjacency_.push_back(&triangles_[face]);
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        Node& n = nodes_[i];
        n.adjacentCount = b.listStart[i + 1] - b.listStart[i];
        n.adjacentTriangles = n.adjacentCount ? adjacency_.data() + b.listStart[i] : nullptr;
        n.computeNormal();  // so a frame drawn before the first step is shaded
    }
    buildStepArrays();
    structsStale_ = false;
    arraysStale_ = true;
    springsStale_ = false;
    if (ledgerOn_) buildLedgerLists();
}

// Both stiffnesses of every spring, the body's times the scale, and its
// rest length with its pre-tension as switched: the same bits as the
// body's at scale 1 with the pre-tension on.
void World::applySpringConstants() {
    const float scale = tuning_.stiffnessScale;
    for (std::size_t i = 0; i < springs_.size(); ++i) {
        const Body::Link& link = body_.springs[i];
        springs_[i].linearStiffness = link.linearStiffness * scale;
        springs_[i].quadraticStiffness = link.quadraticStiffness * scale;
        springs_[i].restLength = physics::restLength(link.restLength, builtLength_[i], tuning_.terms.preTension);
        arrays_.linearStiffness[i] = springs_[i].linearStiffness;
        arrays_.quadraticStiffness[i] = springs_[i].quadraticStiffness;
        arrays_.restLength[i] = springs_[i].restLength;
    }
}

namespace {

/// Room for `count` elements in whole blocks.
std::size_t padded(int count) { return static_cast<std::size_t>(blocks(count)) * kBlock; }

/// Every node's list of the elements that act on it (see StepView): per
/// block of nodes the start and the width, the longest list of its nodes;
/// the entries are byte offsets of the elements' force rows.
struct ForceLists {
    std::vector<int> start, width, entries;

    /// `perNode` holds each node's offsets in element order; `zeroRow` pads.
    ForceLists(const std::vector<std::vector<int>>& perNode, int zeroRow) {
        const int nodeBlocks = blocks(static_cast<int>(perNode.size()));
        start.assign(static_cast<std::size_t>(nodeBlocks), 0);
        width.assign(static_cast<std::size_t>(nodeBlocks), 0);
        for (int b = 0; b < nodeBlocks; ++b) {
            for (int k = 0; k < kBlock; ++k) {
                const std::size_t i = static_cast<std::size_t>(b) * kBlock + k;
                if (i < perNode.size()) width[b] = std::max(width[b], static_cast<int>(perNode[i].size()));
            }
            start[b] = static_cast<int>(entries.size());
            entries.resize(entries.size() + static_cast<std::size_t>(width[b]) * kBlock, zeroRow);
            for (int k = 0; k < kBlock; ++k) {
                const std::size_t i = static_cast<std::size_t>(b) * kBlock + k;
                if (i < perNode.size())
                    std::copy(perNode[i].begin(), perNode[i].end(), entries.begin() + start[b] + k * width[b]);
            }
        }
    }
};

}  // namespace

// The step's arrays of the body, and the view the loops read them through.
void World::buildStepArrays() {
    StepArrays a;
    fillSpringArrays(a);
    fillFaceArrays(a);
    fillNodeArrays(a);
    arrays_ = std::move(a);
    pointStepView();
    setThreads(threads_, threadedNodes_);  // the ranges of the new body
}

// Springs; each node's list takes end A's row or end B's, in spring order.
void World::fillSpringArrays(StepArrays& a) const {
    const Node* base = nodes_.data();
    const int springCount = this->springCount(), nodeCount = this->nodeCount();
    const std::size_t springTotal = padded(springCount);
    const int stride = sizeof(Float4);
    auto node = [&](const Node* n) { return static_cast<int>(n - base); };
    std::vector<std::vector<int>> springsOf(static_cast<std::size_t>(nodeCount));
    a.springA.assign(springTotal, 0);
    a.springB.assign(springTotal, 0);
    a.restLength.assign(springTotal, 1.0f);
    a.linearStiffness.assign(springTotal, 0.0f);
    a.quadraticStiffness.assign(springTotal, 0.0f);
    for (int i = 0; i < springCount; ++i) {
        const Spring& s = springs_[i];
        const int nodeA = node(s.nodeA), nodeB = node(s.nodeB);
        a.springA[i] = nodeA * stride;
        a.springB[i] = nodeB * stride;
        springsOf[nodeA].push_back(2 * i * stride);
        springsOf[nodeB].push_back((2 * i + 1) * stride);
        a.restLength[i] = s.restLength;
        a.linearStiffness[i] = s.linearStiffness;
        a.quadraticStiffness[i] = s.quadraticStiffness;
    }
    ForceLists springLists(springsOf, static_cast<int>(2 * springTotal) * stride);
    a.springForce.assign(2 * springTotal + 1, Float4{0, 0, 0, 0});
    a.springListStart = std::move(springLists.start);
    a.springListWidth = std::move(springLists.width);
    a.springList = std::move(springLists.entries);
}

// Faces; each node's list takes the face's row, twice where the node is
// two of its corners, in face order.
void World::fillFaceArrays(StepArrays& a) const {
    const Node* base = nodes_.data();
    const int faceCount = triangleCount(), nodeCount = this->nodeCount();
    const std::size_t faceTotal = padded(faceCount);
    const int stride = sizeof(Float4);
    auto node = [&](const Node* n) { return static_cast<int>(n - base); };
    std::vector<std::vector<int>> facesOf(static_cast<std::size_t>(nodeCount));
    a.cornerA.assign(faceTotal, 0);
    a.cornerB.assign(faceTotal, 0);
    a.cornerC.assign(faceTotal, 0);
    for (int i = 0; i < faceCount; ++i) {
        const Triangle& t = triangles_[i];
        a.cornerA[i] = node(t.nodeA) * stride;
        a.cornerB[i] = node(t.nodeB) * stride;
        a.cornerC[i] = node(t.nodeC) * stride;
        for (const Node* c : {t.nodeA, t.nodeB, t.nodeC}) facesOf[node(c)].push_back(i * stride);
    }
    ForceLists faceLists(facesOf, static_cast<int>(faceTotal) * stride);
    a.faceForce.assign(faceTotal + 1, Float4{0, 0, 0, 0});
    for (std::vector<float>* plane :
         {&a.faceNx, &a.faceNy, &a.faceNz, &a.faceArea, &a.faceCx, &a.faceCy, &a.faceCz, &a.faceVolume})
        plane->assign(faceTotal, 0.0f);
    a.faceListStart = std::move(faceLists.start);
    a.faceListWidth = std::move(faceLists.width);
    a.faceList = std::move(faceLists.entries);
}

// The nodes' rows, filled from the elements at the next gathering.
void World::fillNodeArrays(StepArrays& a) const {
    const std::size_t nodeTotal = padded(nodeCount());
    a.position.assign(nodeTotal, Float4{0, 0, 0, 0});
    a.velocity.assign(nodeTotal, Float4{0, 0, 0, 0});
    a.contact.assign(nodeTotal, Float4{0, 0, 0, 0});
    a.contactBits.assign(nodeTotal / kBlock, 0);
}

void World::pointStepView() {
    view_ = StepView{nodeCount(),
                     springCount(),
                     triangleCount(),
                     arrays_.position.data(),
                     arrays_.velocity.data(),
                     arrays_.contact.data(),
                     arrays_.contactBits.data(),
                     arrays_.springListStart.data(),
                     arrays_.springListWidth.data(),
                     arrays_.springList.data(),
                     arrays_.faceListStart.data(),
                     arrays_.faceListWidth.data(),
                     arrays_.faceList.data(),
                     arrays_.springA.data(),
                     arrays_.springB.data(),
                     arrays_.restLength.data(),
                     arrays_.linearStiffness.data(),
                     arrays_.quadraticStiffness.data(),
                     arrays_.springForce.data(),
                     arrays_.cornerA.data(),
                     arrays_.cornerB.data(),
                     arrays_.cornerC.data(),
                     arrays_.faceNx.data(),
                     arrays_.faceNy.data(),
                     arrays_.faceNz.data(),
                     arrays_.faceArea.data(),
                     arrays_.faceCx.data(),
                     arrays_.faceCy.data(),
                     arrays_.faceCz.data(),
                     arrays_.faceVolume.data(),
                     arrays_.faceForce.data()};
}

void World::gatherArrays() {
    if (!arraysStale_) return;
    for (int i = 0; i < nodeCount(); ++i) {
        const Node& n = nodes_[i];
        arrays_.position[i] = {n.position.x, n.position.y, n.position.z, n.fixed ? 0.0f : 1.0f};
        arrays_.velocity[i] = {n.velocity.x, n.velocity.y, n.velocity.z, n.mass};
        // A force of +0 is no force; anything else (-0 too) is carried.
        const unsigned char bit = static_cast<unsigned char>(1u << (i % kBlock));
        if (n.force.isPositiveZero()) {
            arrays_.contactBits[i / kBlock] &= static_cast<unsigned char>(~bit);
        } else {
            arrays_.contact[i] = {n.force.x, n.force.y, n.force.z, 0.0f};
            arrays_.contactBits[i / kBlock] |= bit;
        }
    }
    if (springsStale_) {
        for (int i = 0; i < springCount(); ++i) {
            arrays_.restLength[i] = springs_[i].restLength;
            arrays_.linearStiffness[i] = springs_[i].linearStiffness;
            arrays_.quadraticStiffness[i] = springs_[i].quadraticStiffness;
        }
    }
    arraysStale_ = springsStale_ = false;
}

// What the last step's faces and nodes became; each node's normal from its
// faces' normals, as Node::computeNormal takes it.
void World::syncElements() const {
    if (!structsStale_) return;
    structsStale_ = false;
    for (int i = 0; i < triangleCount(); ++i) {
        const StepArrays& a = arrays_;
        Triangle& t = triangles_[i];
        t.normal.set(a.faceNx[i], a.faceNy[i], a.faceNz[i]);
        t.centroid.set(a.faceCx[i], a.faceCy[i], a.faceCz[i]);
        t.area = a.faceArea[i];
    }
    for (int i = 0; i < nodeCount(); ++i) {
        const Float4 &p = arrays_.position[i], &v = arrays_.velocity[i], &c = arrays_.contact[i];
        Node& n = nodes_[i];
        n.position.set(p.x, p.y, p.z);
        n.velocity.set(v.x, v.y, v.z);
        if (arrays_.contactBits[i / kBlock] >> (i % kBlock) & 1u)
            n.force.set(c.x, c.y, c.z);
        else
            n.force.clear();
        n.computeNormal();
    }
}

World::StepBytes World::stepBytes() const {
    const double row = sizeof(Float4), word = sizeof(int);
    const double nodes = static_cast<double>(arrays_.position.size());
    const double springs = static_cast<double>(arrays_.springA.size()),
                 faces = static_cast<double>(arrays_.cornerA.size());
    const double springList = static_cast<double>(arrays_.springList.size());
    const double faceList = static_cast<double>(arrays_.faceList.size());
    StepBytes b{0.0, 0.0};
    // Springs and faces: their indices and constants, the positions; out the
    // springs' forces on both ends and the face geometry.
    b.read += springs * (2 * word + 3 * word) + faces * 3 * word + nodes * row;
    b.written += springs * 2 * row + faces * 8 * word;
    // The volume: each face's share.
    b.read += faces * word;
    // Pressure: normal, area and centroid height in, a force per face out.
    b.read += faces * 5 * word;
    b.written += faces * row;
    // Nodes: their springs' and faces' forces through the lists, positions
    // and velocities in and out.
    b.read += (springList + faceList) * (word + row) + nodes * 2 * row;
    b.written += nodes * 2 * row;
    return b;
}
