// A can.
$fn = 48;
cylinder(h = 18, r = 7);
