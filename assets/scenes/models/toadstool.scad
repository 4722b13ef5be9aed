// A toadstool: a stem and a cap.
$fn = 40;
union() {
  cylinder(h = 12, r1 = 5, r2 = 4);
  translate([0, 0, 10]) scale([1, 1, 0.55]) sphere(r = 11);
}
