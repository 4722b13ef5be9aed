# The programs and libraries that tests run or load are not optional: a
# missing one stops the configure step with its name, so that a machine
# without it cannot pass the suite by leaving tests out. scripts/setup.sh
# installs every one of them.

# wobble_require_programs(WHO PROGRAM...): PROGRAM must be on the PATH for
# the tests named by WHO. Caches its path as WOBBLE_PROGRAM_<PROGRAM>.
function(wobble_require_programs who)
  set(missing "")
  foreach(program IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "WOBBLE_PROGRAM_${program}" var)
    string(TOUPPER "${var}" var)
    find_program(${var} ${program})
    if(NOT ${var})
      list(APPEND missing ${program})
    endif()
  endforeach()
  wobble_report_missing("${who}" "programs" "${missing}")
endfunction()

# wobble_require_libraries(WHO FILE...): the shared library FILE (e.g.
# libX11.so.6) must be where the loader finds it, for tests that load it at
# run time.
function(wobble_require_libraries who)
  set(missing "")
  foreach(file IN LISTS ARGN)
    string(MAKE_C_IDENTIFIER "WOBBLE_LIB_${file}" var)
    string(TOUPPER "${var}" var)
    find_library(${var} NAMES ${file})
    if(NOT ${var})
      list(APPEND missing ${file})
    endif()
  endforeach()
  wobble_report_missing("${who}" "libraries" "${missing}")
endfunction()

function(wobble_report_missing who kind missing)
  if(missing)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "${who} need these ${kind}, which are missing: ${names}. "
                        "bash scripts/setup.sh installs them; -DWOBBLE_BUILD_TESTS=OFF builds without the tests.")
  endif()
endfunction()
