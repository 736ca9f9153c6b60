# cmake -DPROBE=<skip_probe> -DRULE=<regex> -P skip_rule.cmake
#
# Runs the probe in each of its modes and checks the skip rule against what QtTest
# printed: only a program that skipped as a whole may count as skipped.
foreach(case "whole;TRUE;0" "mixed;FALSE;1" "rows;FALSE;0" "none;FALSE;0")
  list(GET case 0 mode)
  list(GET case 1 skipped)
  list(GET case 2 exit_code)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env FC_SKIP_PROBE=${mode} "${PROBE}"
    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
  if(NOT result EQUAL exit_code)
    message(FATAL_ERROR "probe '${mode}' exited with ${result}, not ${exit_code}:\n${output}")
  endif()
  if(output MATCHES "${RULE}")
    set(matched TRUE)
  else()
    set(matched FALSE)
  endif()
  if(NOT matched STREQUAL skipped)
    message(FATAL_ERROR "probe '${mode}': the skip rule says skipped=${matched}, want ${skipped}:\n${output}")
  endif()
  message(STATUS "probe '${mode}': exit ${result}, skipped=${matched}")
endforeach()
