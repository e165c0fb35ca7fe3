# Helpers shared by every folder of the project.

function(nortavia_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# The layer order of cmake/layers.txt: NORTAVIA_LAYER_<folder> is the rank of
# each folder, lowest first.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/layers.txt nortavia_layer_lines)
set(nortavia_layer_folders)
set(rank 0)
foreach(line IN LISTS nortavia_layer_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  endif()
  string(REGEX REPLACE "[ \t]+" ";" names "${line}")
  foreach(n IN LISTS names)
    set(NORTAVIA_LAYER_${n} ${rank})
    list(APPEND nortavia_layer_folders ${n})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The layer folder that holds <dir> (a path below the top folder): the
# longest folder of the table that is a prefix of it, or "" outside them.
function(nortavia_layer_folder dir out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  set(best "")
  foreach(f IN LISTS nortavia_layer_folders)
    string(LENGTH "${f}" fl)
    string(LENGTH "${best}" bl)
    if((rel STREQUAL f OR rel MATCHES "^${f}/") AND fl GREATER bl)
      set(best ${f})
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

# nortavia_library(<name> [DIRS <dir>...] [DEPS <lib>...])
# One static library from the sources of the calling folder (and the extra
# sub-folders named in DIRS). Sources are gathered by glob so that new files
# need no edit here. DEPS may name only libraries of lower layers
# (cmake/layers.txt); anything else stops the configure.
function(nortavia_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(d ${A_DIRS})
    list(APPEND dirs ${CMAKE_CURRENT_SOURCE_DIR}/${d})
  endforeach()
  set(srcs)
  foreach(d ${dirs})
    file(GLOB found CONFIGURE_DEPENDS
      ${d}/*.cpp ${d}/*.c ${d}/*.h ${d}/*.ui ${d}/*.qrc)
    list(APPEND srcs ${found})
  endforeach()
  foreach(x ${A_EXCLUDE})
    list(FILTER srcs EXCLUDE REGEX "${x}")
  endforeach()
  set(has_code FALSE)
  foreach(s ${srcs})
    if(s MATCHES "\\.(cpp|c)$")
      set(has_code TRUE)
    endif()
  endforeach()
  if(NOT has_code)
    # Written only when missing or different, so a configure leaves it (and
    # everything linked with it) untouched.
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(CONFIGURE OUTPUT ${stub} CONTENT "// no code in this library yet\n")
    list(APPEND srcs ${stub})
  endif()

  nortavia_layer_folder(${CMAKE_CURRENT_SOURCE_DIR} folder)
  if(folder STREQUAL "")
    message(FATAL_ERROR "${name}: ${CMAKE_CURRENT_SOURCE_DIR} is in no layer of cmake/layers.txt")
  endif()
  foreach(dep ${A_DEPS})
    if(NOT TARGET ${dep})
      message(FATAL_ERROR "${name}: DEPS ${dep} is not a library defined before it (lower layers come first)")
    endif()
    get_target_property(dep_folder ${dep} NORTAVIA_FOLDER)
    if(dep_folder AND NOT dep_folder STREQUAL folder
       AND NOT NORTAVIA_LAYER_${dep_folder} LESS NORTAVIA_LAYER_${folder})
      message(FATAL_ERROR "${name} (${folder}): DEPS ${dep} (${dep_folder}) is not in a lower layer of cmake/layers.txt")
    endif()
  endforeach()

  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES NORTAVIA_FOLDER ${folder})
  target_link_libraries(${name} PUBLIC nv_deps ${A_DEPS})
  nortavia_warnings(${name})
  nortavia_autogen_follows_sources(${name})
endfunction()

# nortavia_autogen_follows_sources(<target>)
# For a target whose sources are globbed: with Ninja, moc and uic re-run only
# when a file they read last time changes, so a header or form added later
# would get no moc or ui_ file. A header listing the sources, rewritten only
# when the list changes, is one of the files they read.
function(nortavia_autogen_follows_sources target)
  get_target_property(srcs ${target} SOURCES)
  list(SORT srcs)
  set(body "// Sources of ${target}, so that moc and uic run again when one comes or goes.\n")
  foreach(s ${srcs})
    string(APPEND body "// ${s}\n")
  endforeach()
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_sources.h)
  file(CONFIGURE OUTPUT ${list_file} CONTENT "${body}")
  target_sources(${target} PRIVATE ${list_file})
endfunction()

# nortavia_add_test(NAME <name> SOURCES <src>... [LIBS <lib>...]
#                   [NEEDS x11 wm xfwm pulse pipewire netns gnome gnome-shell sway no-portal] [MONITORS <n>]
#                   [SCREEN <W>x<H>] [LABELS <label>...] [TIMEOUT <s>]
#                   [EXECUTABLE <target>] [ARGS <argument>...])
# A Qt Test program run through tests/support/run-with, which gives every test
# its own home, runtime and temporary folders, its own network and IPC
# namespaces (only lo, or on request the two-namespace network), and on request
# a private X server (of the SCREEN size, 1920x1080 by default) and a private
# sound server: tests that ctest runs side by side share no port or key. EXECUTABLE runs an already defined test program again
# under another name (e.g. at another screen size) instead of building one;
# ARGS go to the program (e.g. the test functions to run).
# gnome, gnome-shell and sway: a headless Wayland desktop (run-with --desktop=...), with
# MONITORS monitors (1 by default) and, with no-portal, no portal. A software
# desktop takes more than a core: all of them share one resource lock, so
# that ctest runs one at a time.
set(NORTAVIA_TEST_TIMEOUT_SCALE 3 CACHE STRING "Factor on every test's time-out (hang bound)")
function(nortavia_add_test)
  cmake_parse_arguments(A "" "NAME;TIMEOUT;SCREEN;EXECUTABLE;MONITORS" "SOURCES;LIBS;NEEDS;LABELS;ARGS" ${ARGN})
  if(A_EXECUTABLE)
    set(exe ${A_EXECUTABLE})
  else()
    set(exe ${A_NAME})
    add_executable(${A_NAME} ${A_SOURCES})
    target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} nv_testsupport Qt5::Test)
    nortavia_warnings(${A_NAME})
  endif()
  set(flags)
  set(desktop_test FALSE)
  foreach(n ${A_NEEDS})
    if(n STREQUAL "xfwm")
      # Xfce's window manager in place of openbox.
      list(APPEND flags --wm=xfwm4)
    elseif(n STREQUAL "gnome" OR n STREQUAL "gnome-shell" OR n STREQUAL "sway")
      list(APPEND flags --desktop=${n})
      set(desktop_test TRUE)
    else()
      list(APPEND flags --${n})
    endif()
  endforeach()
  if(A_SCREEN)
    list(APPEND flags --screen ${A_SCREEN})
  endif()
  if(A_MONITORS)
    list(APPEND flags --monitors=${A_MONITORS})
  endif()
  add_test(NAME ${A_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-with ${flags} -- $<TARGET_FILE:${exe}> ${A_ARGS})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  # Only a hang bound: a loaded machine may take several times as long.
  math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${NORTAVIA_TEST_TIMEOUT_SCALE}")
  set(labels ${A_LABELS} ${A_NEEDS})
  if(A_SCREEN)
    list(APPEND labels x11)
    list(REMOVE_DUPLICATES labels)
  endif()
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT ${A_TIMEOUT})
  set(env)
  # The test knows its server promises room (tests/support/x11room.h), so a
  # server without it fails instead of passing on the fallback.
  if("x11room" IN_LIST A_NEEDS)
    list(APPEND env NORTAVIA_X11ROOM=1)
  endif()
  if(desktop_test)
    list(APPEND env NORTAVIA_WLR_SHIM=$<TARGET_FILE:nortavia_screencopy_shim>)
    set_tests_properties(${A_NAME} PROPERTIES RESOURCE_LOCK nortavia_desktop)
    list(APPEND labels desktop)
  endif()
  if(env)
    set_tests_properties(${A_NAME} PROPERTIES ENVIRONMENT "${env}")
  endif()
  if(labels)
    set_tests_properties(${A_NAME} PROPERTIES LABELS "${labels}")
  endif()
endfunction()

# nortavia_fuzz_target(NAME <name> SOURCES <src>... [SECONDS <n>])
# A libFuzzer target built with AddressSanitizer from the listed sources
# (paths relative to the top folder), registered as a short test run.
function(nortavia_fuzz_target)
  cmake_parse_arguments(A "" "NAME;SECONDS" "SOURCES" ${ARGN})
  set(srcs)
  foreach(s ${A_SOURCES})
    list(APPEND srcs ${CMAKE_SOURCE_DIR}/${s})
  endforeach()
  add_executable(${A_NAME} ${srcs})
  target_link_libraries(${A_NAME} PRIVATE nv_deps)
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -g -O1)
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_compile_definitions(${A_NAME} PRIVATE NORTAVIA_FUZZING=1)
  if(NOT A_SECONDS)
    set(A_SECONDS 15)
  endif()
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${A_NAME}.corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${A_NAME})
  if(NOT EXISTS ${seeds})
    set(seeds)
  endif()
  add_test(NAME ${A_NAME}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/support/run-with -- $<TARGET_FILE:${A_NAME}>
            -max_total_time=${A_SECONDS} -rss_limit_mb=2048 -print_final_stats=0 ${corpus} ${seeds})
  set_tests_properties(${A_NAME} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
