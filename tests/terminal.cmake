# The platform host on a real terminal: host_probe runs its console and
# keyboard under a pseudo-terminal (and on plain streams), pty_tests drives
# it and the built basic there and checks the terminal modes before, during
# and after.
set(BASIC_HOST_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../host/host_posix.cpp)

add_executable(host_probe ${CMAKE_CURRENT_LIST_DIR}/host_probe.cpp ${BASIC_HOST_SOURCE})
target_include_directories(host_probe PRIVATE ${PROJECT_BINARY_DIR}/include/basic_host)
target_compile_options(host_probe PRIVATE -fno-exceptions -fno-rtti)

add_executable(pty_tests ${CMAKE_CURRENT_LIST_DIR}/pty_tests.cpp ${BASIC_HOST_SOURCE})
target_include_directories(pty_tests PRIVATE ${PROJECT_BINARY_DIR}/include/basic_host)
target_compile_definitions(pty_tests PRIVATE HOST_PROBE_PATH="$<TARGET_FILE:host_probe>"
                                             BASIC_PATH="$<TARGET_FILE:basic>")
target_link_libraries(pty_tests PRIVATE basic_test_support util GTest::gtest GTest::gtest_main pthread)
add_dependencies(pty_tests host_probe basic)
gtest_discover_tests(pty_tests DISCOVERY_TIMEOUT 60)
