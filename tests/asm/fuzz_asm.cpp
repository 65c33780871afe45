// libFuzzer target: any bytes as a source file, assembled by a whole run of
// crossasm. The run must end (no hang), without a crash and without a read
// or write out of bounds (AddressSanitizer).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/asm/asm_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kvt::asm11::test::assemble_program(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
