/*
 * Writes a world's state as text: a "scene" line of pressure, volume and ball count, then node
 * lines, then ball lines. With several bodies, each body's nodes follow a "body" line. writeState
 * does all the formatting; stateText only sends the same output into a memory buffer and returns
 * it as a string.
 */
#include "io/StateFile.h"

#include <cstdlib>

#include "io/Printable.h"
#include "sim/World.h"

namespace {

void writeBody(std::FILE* out, const char* kind, int i, const Node& n) {
    std::fprintf(out, "%s %d %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", kind, i, n.position.x, n.position.y,
                 n.position.z, n.velocity.x, n.velocity.y, n.velocity.z, n.force.x, n.force.y, n.force.z);
}

}  // namespace

void writeState(std::FILE* out, const World& world) {
    const bool heavy = world.variant().ballKind == BallKind::Heavy;
    // With a heavy ball the count is 1, since only the heavy ball's line follows; otherwise it is
    // ballCount, matching the ball lines below.
    std::fprintf(out, "scene %.9g %.9g %d\n", world.pressure, world.volume, heavy ? 1 : world.ballCount());
    // A single body gets no "body" line; its nodes are numbered from 0 straight through the
    // world's node array.
    if (world.bodyCount() == 1) {
        for (int i = 0; i < world.nodeCount(); ++i) writeBody(out, "node", i, world.nodes()[i]);
    } else {
        // Each body in the scene file's order, its nodes numbered from 0.
        for (int b = 0; b < world.bodyCount(); ++b) {
            const World::BodyRange& r = world.rangeOf(b);
            // The name as a scene file gives it: escaped, so that it cannot break the line.
            std::fprintf(out, "body %d %s\n", b, printable(world.placementOf(b).name).c_str());
            // firstNode offsets into the world's flat node array: a body with firstNode 162 and
            // nodeCount 642 writes world nodes 162 to 803 as node 0 to 641.
            for (int i = 0; i < r.nodeCount; ++i) writeBody(out, "node", i, world.nodes()[r.firstNode + i]);
        }
    }
    if (heavy)
        writeBody(out, "ball", 0, world.heavyBall());
    else
        for (int i = 0; i < world.ballCount(); ++i) writeBody(out, "ball", i, world.balls()[i]);
}

std::string stateText(const World& world) {
    char* buffer = nullptr;
    std::size_t size = 0;
    // buffer and size are only settled once the stream is closed, so fclose must come before the
    // string is built; the buffer is the stream's to allocate and is freed here.
    std::FILE* out = open_memstream(&buffer, &size);
    if (!out) return "";
    writeState(out, world);
    std::fclose(out);
    std::string text(buffer, size);
    std::free(buffer);
    return text;
}
