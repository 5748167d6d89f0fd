# The test bench's floors (testbench/CMakeLists.txt): a header is reached
# only from the libraries that link its floor. Each row compiles one
# include with the include path of one library, as that library's own
# files are compiled: a header above the library's floor (or of a plug-in
# beside it) must be refused as not found; a header of its floor or below
# must compile, which shows the probe itself can compile.
# TABLE: library, header, refused or compiles.
set(_floor_probes
  basic_tb_ground    testbench/settings.h                compiles  
  basic_tb_ground    testbench/scenario/language.h       refused
  basic_tb_ground    testbench/testbench.h               refused
  basic_records      testbench/options.h                 refused
  basic_tb_scenario  testbench/scenario/language.h       compiles  
  basic_tb_scenario  testbench/properties/properties.h   refused
  basic_tb_scenario  testbench/world/world.h             refused
  basic_tb_scenario  testbench/run/watch.h               refused
  basic_tb_scenario  testbench/explore/explore.h         refused
  basic_tb_scenario  testbench/run/scenario_run.h        refused
  basic_properties   testbench/properties/properties.h   compiles  
  basic_properties   testbench/world/world.h             refused
  basic_properties   testbench/run/files.h               refused
  basic_world        testbench/world/world.h             compiles  
  basic_world        testbench/properties/properties.h   refused
  basic_world        testbench/run/files.h               refused
  basic_tb_run       testbench/run/watch.h               compiles  
  basic_tb_run       testbench/explore/explore.h         refused
  basic_tb_run       testbench/suite.h                   refused
  basic_tb_run       testbench/run_files.h               refused
  basic_tb_engines   testbench/suite.h                   compiles  
  basic_tb_engines   testbench/explore/explore.h         refused
  basic_tb_engines   testbench/entry.h                   refused
  basic_explore      testbench/explore/explore.h         compiles  
  basic_explore      testbench/testbench.h               refused
  basic_explore      testbench/options.h                 refused
  basic_testbench    testbench/testbench.h               compiles  
)
set(_floor_dir ${CMAKE_CURRENT_BINARY_DIR}/floors)
file(MAKE_DIRECTORY ${_floor_dir})
list(LENGTH _floor_probes _floor_length)
math(EXPR _floor_last "${_floor_length} - 1")
foreach(_i RANGE 0 ${_floor_last} 3)
  math(EXPR _h "${_i} + 1")
  math(EXPR _k "${_i} + 2")
  list(GET _floor_probes ${_i} _library)
  list(GET _floor_probes ${_h} _header)
  list(GET _floor_probes ${_k} _kind)
  string(MAKE_C_IDENTIFIER "${_library}_${_header}" _probe)
  # In the build tree, so that no include is found beside the source.
  file(WRITE ${_floor_dir}/${_probe}.cpp "#include \"${_header}\"\n")
  set(_name floors.${_library}.${_header})
  add_test(NAME ${_name}
    COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only
      "-I$<JOIN:$<TARGET_PROPERTY:${_library},INTERFACE_INCLUDE_DIRECTORIES>,;-I>"
      ${_floor_dir}/${_probe}.cpp
    COMMAND_EXPAND_LISTS)
  if(_kind STREQUAL "refused")
    string(REPLACE "." "\\." _shown "${_header}")
    set_tests_properties(${_name} PROPERTIES
      PASS_REGULAR_EXPRESSION "${_shown}: No such file or directory|'${_shown}' file not found")
  endif()
endforeach()
