# The playground's source files, one list for the desktop build
# (playground/CMakeLists.txt) and the web page's (web/CMakeLists.txt), which
# include this file. A new file of the playground goes here once.
set(_here ${CMAKE_CURRENT_LIST_DIR})
# Every file that builds for the desktop and the web alike.
set(WOBBLE_PLAYGROUND_SOURCES
  ${_here}/Keys.cpp ${_here}/Settings.cpp ${_here}/Script.cpp ${_here}/ModelClock.cpp ${_here}/Recorder.cpp
  ${_here}/History.cpp ${_here}/Scenes.cpp ${_here}/Playground.cpp ${_here}/Instruments.cpp ${_here}/Trace.cpp)
# The desktop's only: a sweep runs on threads and imports models, which the
# page has not.
set(WOBBLE_PLAYGROUND_DESKTOP_SOURCES ${_here}/Sweep.cpp)
unset(_here)
