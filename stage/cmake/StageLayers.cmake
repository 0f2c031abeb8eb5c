# Keeps the engine's modules layered: a module's sources and headers may include the headers of
# the modules it links (directly or through them) and nothing above, and the system libraries SDL,
# libplist, zlib and libcurl only where the module itself links them. Everything shares one include
# root, so the compiler alone would not notice a low module reaching up; this check does.
#
# Included from stage/CMakeLists.txt it records each module (stage_check_layers) and, at the end of
# the file, writes the table and a target that checks the tree at every build. Run as a script it
# does the checking:
#   cmake -DTABLE=layers.txt -P StageLayers.cmake
# Table lines: name|source dirs|modules it may include|system libraries it may include, the lists
# separated by commas.

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.20)
  if(NOT TABLE OR NOT EXISTS "${TABLE}")
    message(FATAL_ERROR "layers: no table given (-DTABLE=FILE)")
  endif()
  set(patterns_SDL "<SDL")
  set(patterns_PLIST "<plist/")
  set(patterns_ZLIB "<zlib.h>")
  set(patterns_CURL "<curl/")
  set(errors "")
  set(checked 0)
  file(STRINGS "${TABLE}" lines)
  foreach(line ${lines})
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 1 dirs)
    list(GET fields 2 allowed)
    list(GET fields 3 externs)
    string(REPLACE "," ";" dirs "${dirs}")
    string(REPLACE "," ";" allowed "${allowed}")
    string(REPLACE "," ";" externs "${externs}")
    foreach(dir ${dirs})
      file(GLOB_RECURSE files "${dir}/*.h" "${dir}/*.cpp")
      foreach(f ${files})
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${f}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(inc ${includes})
          if(inc MATCHES "[\"<]stage/([A-Za-z0-9_]+)/")
            list(FIND allowed "${CMAKE_MATCH_1}" at)
            if(at EQUAL -1)
              string(APPEND errors "\n  ${f}: module ${name} includes stage/${CMAKE_MATCH_1}/, which it does not link")
            endif()
          endif()
          foreach(lib SDL PLIST ZLIB CURL)
            string(FIND "${inc}" "${patterns_${lib}}" pos)
            list(FIND externs ${lib} at)
            if(NOT pos EQUAL -1 AND at EQUAL -1)
              string(APPEND errors "\n  ${f}: module ${name} includes ${lib}, which it does not link")
            endif()
          endforeach()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
  if(errors)
    message(FATAL_ERROR "layers: a module reaches outside what it links:${errors}")
  endif()
  if(checked EQUAL 0)
    message(FATAL_ERROR "layers: no source found under the table's folders")
  endif()
  return()
endif()

set_property(GLOBAL PROPERTY STAGE_LAYER_TABLE "")

# stage_check_layers(NAME MODULES DIRS LIBS): records what module NAME, with its sources under
# DIRS, may include.
function(stage_check_layers name modules dirs libs)
  set(allowed ${name})
  foreach(m ${modules})
    get_property(below GLOBAL PROPERTY STAGE_LAYER_ALLOWED_${m})
    list(APPEND allowed ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY STAGE_LAYER_ALLOWED_${name} ${allowed})
  set(externs)
  foreach(lib ${libs})
    if(lib MATCHES "SDL2")
      list(APPEND externs SDL)
    elseif(lib MATCHES "PLIST")
      list(APPEND externs PLIST)
    elseif(lib MATCHES "ZLIB")
      list(APPEND externs ZLIB)
    elseif(lib MATCHES "CURL")
      list(APPEND externs CURL)
    endif()
  endforeach()
  list(REMOVE_DUPLICATES externs)
  string(REPLACE ";" "," dirs "${dirs}")
  string(REPLACE ";" "," allowed "${allowed}")
  string(REPLACE ";" "," externs "${externs}")
  if(NOT externs)
    set(externs "-") # keeps the field from being empty
  endif()
  set_property(GLOBAL APPEND_STRING PROPERTY STAGE_LAYER_TABLE "${name}|${dirs}|${allowed}|${externs}\n")
endfunction()

# Writes the table and checks the tree now and at every build.
function(stage_layers_finish)
  get_property(table GLOBAL PROPERTY STAGE_LAYER_TABLE)
  set(file ${CMAKE_BINARY_DIR}/stage_layers.txt)
  file(WRITE ${file} "${table}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DTABLE=${file} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "the engine's modules are not layered (see above)")
  endif()
  add_custom_target(stage_layers ALL
    COMMAND ${CMAKE_COMMAND} -DTABLE=${file} -P ${CMAKE_CURRENT_FUNCTION_LIST_FILE}
    COMMENT "Checking the engine's module layers" VERBATIM)
endfunction()
