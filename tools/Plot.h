#pragma once

/// `wobble plot`: turns a trace CSV of `wobble run --trace` into a PNG chart.
int plotCommand(int argc, char** argv);
