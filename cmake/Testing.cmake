# fc_add_test(<name> SOURCES <files...> LIBS <libs...> [X11] [LABELS <labels...>]
#             [ENV <var=value...>] [TIMEOUT <seconds>] [SCREENS <screen...>])
#
# Registers one test executable with CTest. Widget tests run on Qt's offscreen
# platform (with SCREENS: on those screens, see fc_screens_config) unless X11 is
# given, in which case they need a real X server (the test script runs ctest under
# Xvfb), are labelled "x11" and show as skipped when the whole program skipped.
function(fc_add_test name)
  cmake_parse_arguments(ARG "X11" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV;SCREENS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  if(ARG_LIBS MATCHES "(^|;)fc_(ui|shell)(;|$)")
    target_link_libraries(${name} PRIVATE fc_test_fatal)
  endif()
  fc_set_warnings(${name})
  fc_link_test_plugins(${name})
  add_test(NAME ${name} COMMAND ${name})
  set(env ${ARG_ENV})
  set(labels ${ARG_LABELS})
  if(ARG_X11)
    if(ARG_SCREENS)
      message(FATAL_ERROR "fc_add_test(${name}): SCREENS are for the offscreen platform, not X11")
    endif()
    list(APPEND env "QT_QPA_PLATFORM=xcb")
    list(APPEND labels x11)
    # Without an X server these skip, and CTest must say so rather than "Passed".
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "${FC_WHOLE_PROGRAM_SKIPPED}")
  elseif(ARG_SCREENS)
    fc_screens_config(config ${name} ${ARG_SCREENS})
    list(APPEND env "QT_QPA_PLATFORM=offscreen:configfile=${config}")
  elseif(NOT "${ARG_ENV}" MATCHES "QT_QPA_PLATFORM=")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_TIMEOUT AND WIN32)
    # Under Wine the thread and text tests run many times slower than on Linux:
    # beside another test they have taken more than 120 s there.
    set(ARG_TIMEOUT 300)
  elseif(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env}"
    LABELS "${labels}"
    TIMEOUT ${ARG_TIMEOUT})
endfunction()

# fc_add_test_variant(<test> <suffix> [SCREENS <screen...>] [ARGS <args...>]
#                     [ENV <var=value...>])
#
# Registers <test>_<suffix>: the program of <test>, registered in this folder by
# fc_add_test, run once more with ARGS (e.g. the one test function that matters)
# and ENV added to its environment; with SCREENS, on those screens of the offscreen
# platform. It carries the labels, timeout and skip rule of <test>, so that a stage
# that runs <test> by label runs its variants too.
function(fc_add_test_variant test suffix)
  cmake_parse_arguments(ARG "" "" "SCREENS;ARGS;ENV" ${ARGN})
  set(name ${test}_${suffix})
  get_test_property(${test} ENVIRONMENT base_env)
  set(env "")
  foreach(entry IN LISTS base_env)
    string(REGEX REPLACE "=.*" "" key "${entry}")
    set(replaced FALSE)
    foreach(mine IN LISTS ARG_ENV)
      if(mine MATCHES "^${key}=")
        set(replaced TRUE)
      endif()
    endforeach()
    if(ARG_SCREENS AND key STREQUAL "QT_QPA_PLATFORM")
      if(NOT entry MATCHES "^QT_QPA_PLATFORM=offscreen")
        message(FATAL_ERROR "fc_add_test_variant(${test} ${suffix}): SCREENS need a test on the offscreen platform")
      endif()
      set(replaced TRUE)
    endif()
    if(NOT replaced)
      list(APPEND env "${entry}")
    endif()
  endforeach()
  if(ARG_SCREENS)
    fc_screens_config(config ${name} ${ARG_SCREENS})
    list(APPEND env "QT_QPA_PLATFORM=offscreen:configfile=${config}")
  endif()
  list(APPEND env ${ARG_ENV})

  add_test(NAME ${name} COMMAND ${test} ${ARG_ARGS})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
  foreach(property LABELS TIMEOUT SKIP_REGULAR_EXPRESSION)
    get_test_property(${test} ${property} value)
    if(value)
      set_tests_properties(${name} PROPERTIES ${property} "${value}")
    endif()
  endforeach()
endfunction()

# fc_screens_config(<out-var> <name> <screen...>)
#
# Writes a screen file for Qt's offscreen platform and sets <out-var> to its path.
# Each screen is WIDTHxHEIGHT[+X+Y][@DPI], e.g. 1920x1080+1920+0@96 (DPI defaults
# to 96, the place to 0,0). The first screen is the primary one. The base DPI is
# the screen's DPI, so Qt does not scale a 144 dpi screen back to 96.
function(fc_screens_config out name)
  set(screens "")
  set(index 0)
  foreach(screen IN LISTS ARGN)
    if(NOT screen MATCHES "^([0-9]+)x([0-9]+)(\\+([0-9]+)\\+([0-9]+))?(@([0-9]+))?$")
      message(FATAL_ERROR "fc_screens_config: '${screen}' is not WIDTHxHEIGHT[+X+Y][@DPI]")
    endif()
    set(w ${CMAKE_MATCH_1})
    set(h ${CMAKE_MATCH_2})
    set(x 0)
    set(y 0)
    set(dpi 96)
    if(CMAKE_MATCH_3)
      set(x ${CMAKE_MATCH_4})
      set(y ${CMAKE_MATCH_5})
    endif()
    if(CMAKE_MATCH_6)
      set(dpi ${CMAKE_MATCH_7})
    endif()
    math(EXPR index "${index} + 1")
    if(screens)
      string(APPEND screens ",")
    endif()
    string(APPEND screens
      "{\"name\":\"S${index}\",\"x\":${x},\"y\":${y},\"width\":${w},\"height\":${h},"
      "\"logicalDpi\":${dpi},\"logicalBaseDpi\":${dpi},\"dpr\":1}")
  endforeach()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/screens_${name}.json")
  file(WRITE "${file}" "{\"screens\":[${screens}]}\n")
  set(${out} "${file}" PARENT_SCOPE)
endfunction()

# QtTest's closing line when no case ran to a verdict and at least one skipped, as
# when initTestCase skips for want of an X server. A program where some cases
# skipped and others passed or failed keeps its own verdict.
set(FC_WHOLE_PROGRAM_SKIPPED "Totals: 0 passed, 0 failed, [1-9][0-9]* skipped")

# With a static Qt (the Windows build) only the default plugins are linked in;
# the tests also need the offscreen platform.
function(fc_link_test_plugins target)
  get_target_property(type Qt6::Gui TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin)
  endif()
endfunction()
