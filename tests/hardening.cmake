# Hardening tests of the built basic: the standard streams and hostile
# program files (streams.sh, in three groups), and valgrind memcheck over
# the example and golden programs (valgrind.sh). The stream tests run in
# every build tree, the sanitizer build's included; memcheck only in a
# build without sanitizers, where valgrind is found.
find_program(BASIC_DASH dash)
if(BASIC_DASH)
  set(_hardening_shell ${BASIC_DASH})
else()
  set(_hardening_shell sh)
endif()
foreach(_group input output files)
  add_test(NAME hardening.streams.${_group}
    COMMAND ${_hardening_shell} ${CMAKE_CURRENT_SOURCE_DIR}/streams.sh $<TARGET_FILE:basic> ${_group})
  set_tests_properties(hardening.streams.${_group} PROPERTIES TIMEOUT 900 LABELS hardening)
endforeach()

find_program(BASIC_VALGRIND valgrind)
if(BASIC_VALGRIND AND NOT BASIC_SANITIZE)
  set(_valgrind_programs ${PROJECT_SOURCE_DIR}/examples)
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/golden)
    list(APPEND _valgrind_programs ${CMAKE_CURRENT_SOURCE_DIR}/golden)
  endif()
  add_test(NAME hardening.valgrind
    COMMAND ${_hardening_shell} ${CMAKE_CURRENT_SOURCE_DIR}/valgrind.sh $<TARGET_FILE:basic> ${_valgrind_programs})
  set_tests_properties(hardening.valgrind PROPERTIES TIMEOUT 1800 LABELS hardening)
endif()
