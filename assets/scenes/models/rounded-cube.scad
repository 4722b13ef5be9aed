// A cube with rounded edges.
$fn = 24;
minkowski() { cube([14, 14, 14], center = true); sphere(r = 3); }
