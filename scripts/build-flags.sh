# The flags build/ is configured with, the same for the README's two
# commands, so the test command builds on what the first one built.
# Sourced by scripts/run.sh and scripts/test.sh.
WOBBLE_BUILD_FLAGS=(-DCMAKE_BUILD_TYPE=Release -DWOBBLE_WERROR=ON -DWOBBLE_BUILD_TESTS=ON -DWOBBLE_BUILD_BENCH=ON)
