// The boot ROM hc11sim carries as a table is the boot loader's source
// assembled by CROSSASM, byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "chip/bootrom.h"
#include "platform/objfile.h"
#include "tests/common/scratch.h"

namespace {

// Assembles the loader in a scratch directory, lays the object's blocks into a ROM-sized image and
// compares that with the table.
TEST(BootRom, TableHoldsTheAssembledLoader) {
    kvt::test::TempDir d("kvt-bootrom");
    std::ifstream src(KVT_BOOTLOAD_SRC, std::ios::binary);
    ASSERT_TRUE(src) << KVT_BOOTLOAD_SRC;
    d.write("BOOTLOAD.SRC", std::string(std::istreambuf_iterator<char>(src), {}));
    // KVT_DRIVE_C maps C: to the scratch directory, so the results land where d reads them; the
    // empty stdin keeps a prompt from waiting on the terminal.
    std::string cmd = "cd '" + d.path() + "' && KVT_DRIVE_C='" + d.path() + "' '" + KVT_CROSSASM +
                      "' 'C:\\BOOTLOAD.SRC' CROSSASM 25 0 </dev/null >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_FALSE(d.exists("BOOTLOAD.ERR")) << d.read("BOOTLOAD.ERR");
    std::string obj = d.read("BOOTLOAD.OBJ");
    std::vector<uint8_t> f(obj.begin(), obj.end());
    kvt::ObjTable t;
    ASSERT_EQ(int(kvt::parse_obj(f, t)), int(kvt::ObjStatus::ok));
    // Addresses no block covers stay $FF, so the table must hold $FF there too.
    std::vector<uint8_t> image(kvt::board::boot::rom_size, 0xFF);
    for (const kvt::ObjBlock& b : t.blocks)
        for (unsigned i = 0; i < b.nbr; ++i) {
            unsigned a = b.adr + i;
            ASSERT_GE(a, kvt::board::boot::rom_first) << "byte outside the boot ROM";
            // b.at counts from the start of the object file, not from the block's address.
            image[a - kvt::board::boot::rom_first] = f[b.at + i];
        }
    // EXPECT lets one run list every differing byte.
    for (size_t i = 0; i < image.size(); ++i)
        EXPECT_EQ(int(image[i]), int(kvt::board::boot::rom[i])) << std::hex << "$" << kvt::board::boot::rom_first + i;
}

} // namespace
