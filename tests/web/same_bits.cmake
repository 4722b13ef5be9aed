# Runs the same scripted scenes with the desktop's `wobble run` and with the
# WebAssembly build of it under node, and compares the SHA-256 of the two
# final states: the step in the page must give the desktop's bits.
#   cmake -DWOBBLE=... -DRUN_JS=... -DSOURCE_DIR=... -DWORK_DIR=... -P same_bits.cmake

# name | variant | mesh (a file, or "generate SHAPE ARGS..." for wobble mesh generate) | steps | events
set(runs
  "jellona|jellona|assets/balloon.mesh|2000|jellona"
  "mesh|mesh|assets/meshes/mesh6.txt|3000|mesh"
  "balloon-2562|jellona|generate balloon --level 4 --size 3 --gas 72|400|jellona"
  "cushion-1538|mesh|generate cushion --level 16|1000|mesh"
  "balloon-10242-parsed|jellona|generate balloon --level 5 --size 3 --gas 72|0|jellona")

file(MAKE_DIRECTORY "${WORK_DIR}")
set(failed FALSE)
foreach(run IN LISTS runs)
  string(REPLACE "|" ";" f "${run}")
  list(GET f 0 name)
  list(GET f 1 variant)
  list(GET f 2 mesh)
  list(GET f 3 steps)
  list(GET f 4 events)
  if(mesh MATCHES "^generate ")
    separate_arguments(generate UNIX_COMMAND "${mesh}")
    set(mesh "${WORK_DIR}/${name}.mesh")
    execute_process(COMMAND "${WOBBLE}" mesh ${generate} -o "${mesh}" RESULT_VARIABLE rc OUTPUT_QUIET)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name}: wobble mesh ${generate} failed with ${rc}")
    endif()
  else()
    set(mesh "${SOURCE_DIR}/${mesh}")
  endif()
  set(arguments run --variant ${variant} --mesh "${mesh}" --steps ${steps}
                --events "${SOURCE_DIR}/tests/golden/${events}.events")
  execute_process(COMMAND "${WOBBLE}" ${arguments} --state "${WORK_DIR}/${name}.desktop.state"
                  RESULT_VARIABLE desktop_rc OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND node --no-experimental-fetch "${RUN_JS}" ${arguments} --state "${WORK_DIR}/${name}.web.state"
                  RESULT_VARIABLE web_rc OUTPUT_QUIET ERROR_VARIABLE web_err)
  if(NOT desktop_rc EQUAL 0 OR NOT web_rc EQUAL 0)
    message(SEND_ERROR "${name}: a run failed (desktop ${desktop_rc}, web ${web_rc}): ${web_err}")
    set(failed TRUE)
    continue()
  endif()
  file(SHA256 "${WORK_DIR}/${name}.desktop.state" desktop)
  file(SHA256 "${WORK_DIR}/${name}.web.state" web)
  if(desktop STREQUAL web)
    message(STATUS "${name}: ${web} on both")
  else()
    message(SEND_ERROR "${name}: desktop ${desktop}, web ${web} (states in ${WORK_DIR})")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the WebAssembly step differs from the desktop's")
endif()
