# Golden end-to-end tests: every program under golden/ runs through the built
# basic, and its console output is compared byte for byte with NAME.out by
# run_golden.sh (which documents the files of a golden program). A program is
# NAME.bas, or NAME.gen for a text that is written at test time; each gives
# one test named golden.NAME.
file(GLOB _golden_programs CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/golden/*.bas
  ${CMAKE_CURRENT_SOURCE_DIR}/golden/*.gen)
set(_golden_names "")
foreach(_golden_program IN LISTS _golden_programs)
  get_filename_component(_golden_name ${_golden_program} NAME_WLE)
  list(APPEND _golden_names ${_golden_name})
endforeach()
list(REMOVE_DUPLICATES _golden_names)
list(SORT _golden_names)
foreach(_golden_name IN LISTS _golden_names)
  add_test(NAME golden.${_golden_name}
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/run_golden.sh $<TARGET_FILE:basic>
      ${CMAKE_CURRENT_SOURCE_DIR}/golden ${_golden_name})
  set_tests_properties(golden.${_golden_name} PROPERTIES TIMEOUT 60 LABELS golden)
endforeach()

# The same programs under --ci (which checks them first and reports on
# standard error) print the same standard output.
add_test(NAME golden.ci_stdout
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/ci_stdout.sh $<TARGET_FILE:basic> ${CMAKE_CURRENT_SOURCE_DIR}/golden)
set_tests_properties(golden.ci_stdout PROPERTIES TIMEOUT 300 LABELS golden)
