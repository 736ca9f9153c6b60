# fc_add_test(<name> SOURCES <files...> LIBS <libs...> [X11] [LABELS <labels...>])
#
# Registers one test executable with CTest. Widget tests run on Qt's offscreen
# platform unless X11 is given, in which case they need a real X server (the
# test script runs ctest under Xvfb), are labelled "x11" and show as skipped
# when any of their cases skipped.
function(fc_add_test name)
  cmake_parse_arguments(ARG "X11" "TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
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
    list(APPEND env "QT_QPA_PLATFORM=xcb")
    list(APPEND labels x11)
    # Without an X server these skip their cases, and CTest must say so rather
    # than "Passed".
    set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP   : ")
  elseif(NOT "${ARG_ENV}" MATCHES "QT_QPA_PLATFORM=")
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${env}"
    LABELS "${labels}"
    TIMEOUT ${ARG_TIMEOUT})
endfunction()

# With a static Qt (the Windows build) only the default plugins are linked in;
# the tests also need the offscreen platform.
function(fc_link_test_plugins target)
  get_target_property(type Qt6::Gui TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    qt_import_plugins(${target} INCLUDE Qt6::QOffscreenIntegrationPlugin)
  endif()
endfunction()
