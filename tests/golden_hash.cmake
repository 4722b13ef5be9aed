# Runs scripted headless scenes and compares the SHA-256 of each final state
# with the recorded one. A change of any bit of any node or ball fails.
#   cmake -DWOBBLE=... -DSOURCE_DIR=... -DWORK_DIR=... -P golden_hash.cmake
#
# How a recorded hash is made: from the repository root, with a Release
# build in build/, the run of its row with the state on standard output
# (the loader's lines then go to standard error), e.g. for the two rows:
#   build/tools/wobble run --variant jellona --mesh assets/balloon.mesh --steps 2000 \
#     --events tests/golden/jellona.events --state - 2>/dev/null | sha256sum
#   build/tools/wobble run --variant mesh --mesh assets/meshes/mesh6.txt --steps 3000 \
#     --events tests/golden/mesh.events --state - 2>/dev/null | sha256sum
# Every build type gives the same bits (no FMA contraction), so the sanitizer
# build checks the same hashes.
#
# When a hash may be recorded again: only when a change means to move the
# bits (a changed formula, constant, order of the step's sums, or the state
# file's format), never to make a refactoring or an optimisation pass. The
# commit that records new hashes says why the bits moved and by how much (for
# example the largest change of a node position after the run), so that a
# change that was meant to keep the bits is never waved through here.

# name | variant | mesh file | steps | expected SHA-256 of the state
set(runs
  "jellona|jellona|assets/balloon.mesh|2000|186328222e6d8c16b280a750c8d4327c3fd955f46a5b4fd484447537086885d7"
  "mesh|mesh|assets/meshes/mesh6.txt|3000|ee3d5bd0eb27f913fd849b338280eb52eeb8393a9cdc1648ef2b9827f0953b87")
# Each run on 1, 2 and 4 threads: the same bits whatever shares the step.
set(thread_counts 1 2 4)

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failed FALSE)
foreach(run IN LISTS runs)
foreach(threads IN LISTS thread_counts)
  string(REPLACE "|" ";" f "${run}")
  list(GET f 0 name)
  list(GET f 1 variant)
  list(GET f 2 mesh)
  list(GET f 3 steps)
  list(GET f 4 expected)
  set(state "${WORK_DIR}/${name}-${threads}.state")
  execute_process(
    COMMAND "${WOBBLE}" run --variant ${variant} --mesh "${SOURCE_DIR}/${mesh}" --steps ${steps}
            --events "${SOURCE_DIR}/tests/golden/${name}.events" --state "${state}" --threads ${threads}
    RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "${name}: wobble run failed with ${rc}")
    set(failed TRUE)
    continue()
  endif()
  file(SHA256 "${state}" actual)
  if(actual STREQUAL expected)
    message(STATUS "${name} on ${threads} threads: ${actual} as recorded")
  else()
    message(SEND_ERROR "${name} on ${threads} threads: state hash ${actual}, recorded ${expected} (state kept in ${state})")
    set(failed TRUE)
  endif()
endforeach()
endforeach()
if(failed)
  message(FATAL_ERROR "golden state changed")
endif()
