# Tests of the simulated chip: single-instruction cases, whole programs
# assembled by the peer assembler (m68hc11-as) when it is installed,
# interrupts and peripherals, the hc11sim run mode.
find_program(M68HC11_AS m68hc11-as)
find_program(M68HC11_LD m68hc11-ld)
find_program(M68HC11_OBJCOPY m68hc11-objcopy)

add_executable(board_cpu_tests
  cases_test.cpp
  programs_test.cpp
  asm_helper.cpp
  chip_test.cpp
  loops_test.cpp
  sci_test.cpp
  wire_test.cpp
  bootstrap_test.cpp
)
target_link_libraries(board_cpu_tests PRIVATE kvt_board kvt_board_client GTest::gtest_main)
target_compile_definitions(board_cpu_tests PRIVATE
  KVT_CASES_DIR="${CMAKE_CURRENT_SOURCE_DIR}/cases"
  KVT_PROGRAMS_DIR="${CMAKE_CURRENT_SOURCE_DIR}/programs"
  KVT_AS="${M68HC11_AS}" KVT_LD="${M68HC11_LD}" KVT_OBJCOPY="${M68HC11_OBJCOPY}"
  KVT_HC11SIM="$<TARGET_FILE:hc11sim>")
add_dependencies(board_cpu_tests hc11sim)
gtest_discover_tests(board_cpu_tests)
