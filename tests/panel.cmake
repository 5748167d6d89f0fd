# The panel (--panel) for real: the built basic in a tmux pane, driven by
# send-keys and read by capture-pane. Without tmux the build goes on and
# one test fails, saying what is missing.
find_program(BASIC_TMUX tmux)
if(BASIC_TMUX)
  add_executable(panel_tests ${CMAKE_CURRENT_LIST_DIR}/panel_tests.cpp)
  target_compile_definitions(panel_tests PRIVATE BASIC_PATH="$<TARGET_FILE:basic>")
  target_link_libraries(panel_tests PRIVATE basic_test_support GTest::gtest GTest::gtest_main)
  add_dependencies(panel_tests basic)
  gtest_discover_tests(panel_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS panel)
else()
  add_test(NAME panel.needs_tmux
    COMMAND sh -c "echo 'the panel tests need tmux (apt-get install tmux)'; exit 1")
  set_tests_properties(panel.needs_tmux PROPERTIES LABELS panel)
endif()
