cmake_minimum_required(VERSION 3.20)
# Refuses a scene's source that includes another scene's header: scenes reach what they share through
# the units beneath them (WindowStyle, FormTexts, SceneRoutes, ...), so the arrows between the game's
# files all point one way.
#   cmake -DDIR=<folder of the game's sources> -P SceneIncludes.cmake
set(SCENES Splash Opening Game Ending Ending2 Book)
file(GLOB sources ${DIR}/*.cpp ${DIR}/*.h)
set(bad "")
foreach(source IN LISTS sources)
  get_filename_component(name ${source} NAME_WE)
  get_filename_component(file ${source} NAME)
  set(owner "")
  foreach(scene IN LISTS SCENES)
    # Game's sources are split by concern: GameHud.cpp, GameInput.cpp, ... belong to Game.
    if(name STREQUAL scene OR (scene STREQUAL "Game" AND name MATCHES "^Game(Hud|Input|Windows|Promotion)$"))
      set(owner ${scene})
    endif()
  endforeach()
  if(owner STREQUAL "")
    continue()
  endif()
  file(STRINGS ${source} includes REGEX "^#include \"[A-Za-z0-9]+\\.h\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([A-Za-z0-9]+)\\.h\".*" "\\1" header "${line}")
    # The meadow opens the book over itself: the one scene-to-layer arrow, downwards.
    if(header IN_LIST SCENES AND NOT header STREQUAL owner AND NOT (owner STREQUAL "Game" AND header STREQUAL "Book"))
      string(APPEND bad "${file}: the scene ${owner} includes ${header}.h\n")
    endif()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "${bad}")
endif()
