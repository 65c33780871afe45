# Tests of the board's monitor, its serial link and its state file.

# A host-side RFC 2217 client for the tests and the benchmark.
add_library(kvt_board_client STATIC ${CMAKE_CURRENT_LIST_DIR}/monitor_client.cpp)
target_include_directories(kvt_board_client PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kvt_board_client PUBLIC kvt_board)
target_compile_definitions(kvt_board_client PRIVATE HC11SIM_PATH="$<TARGET_FILE:hc11sim>")
add_dependencies(kvt_board_client hc11sim)

add_executable(monitor_tests
  ${CMAKE_CURRENT_LIST_DIR}/monitor_protocol_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_run_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_link_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_state_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_session_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/monitor_ser2net_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/serve_hostile_test.cpp
)
target_link_libraries(monitor_tests PRIVATE kvt_board kvt_board_client GTest::gtest_main)
target_compile_definitions(monitor_tests PRIVATE MONITOR_FIXTURES="${CMAKE_CURRENT_LIST_DIR}/monitor_fixtures")
gtest_discover_tests(monitor_tests TEST_PREFIX "board." DISCOVERY_TIMEOUT 30)
