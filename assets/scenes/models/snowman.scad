// A snowman of three balls.
$fn = 32;
union() {
  translate([0, 0, 7]) sphere(r = 7);
  translate([0, 0, 17]) sphere(r = 5);
  translate([0, 0, 24]) sphere(r = 3.5);
}
