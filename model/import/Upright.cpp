/*
 * Sets the model's pose. turnUpright rotates it so the chosen axis points to +y. placeOnFloor then
 * scales it, centres x and z over the origin, puts its lowest point at y = 0, and reports the
 * scale and the new box.
 */
#include "model/import/Upright.h"

#include <algorithm>

void turnUpright(TriangleSoup& soup, int upAxis, int upSign) {
    for (P3& p : soup.points) {
        const P3 q = p;
        // Rotations (determinant +1) that take the given axis to +y.
        if (upAxis == 0)
            p = upSign > 0 ? P3{-q[1], q[0], q[2]} : P3{q[1], -q[0], q[2]};
        else if (upAxis == 2)
            p = upSign > 0 ? P3{q[0], q[2], -q[1]} : P3{q[0], -q[2], q[1]};
        else if (upSign < 0)
            p = P3{-q[0], -q[1], q[2]};
    }
}

Placement placeOnFloor(TriangleSoup& soup, double height, double maxWidth) {
    const Box before = boundsOf(soup.points);
    Placement placed;
    placed.scale = height / before.size(1);
    const double width = std::max(before.size(0), before.size(2));
    // Width limits the scale: a box 1 tall and 4 wide asked for height 2 first gets scale 2. Since
    // 8 > maxWidth 3, the scale becomes 3 / 4.
    if (width * placed.scale > maxWidth) placed.scale = maxWidth / width;
    const double cx = (before.lo[0] + before.hi[0]) / 2, cz = (before.lo[2] + before.hi[2]) / 2;
    auto place = [&](const P3& p) -> P3 {
        return {(p[0] - cx) * placed.scale, (p[1] - before.lo[1]) * placed.scale, (p[2] - cz) * placed.scale};
    };
    for (P3& p : soup.points) p = place(p);
    // The old box corners go through the same map to give the placed box.
    placed.box = {place(before.lo), place(before.hi)};
    return placed;
}
