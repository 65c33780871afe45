// Why a file could not be opened or created, as the system says it: a short
// text in capitals that follows " : " after CAN'T OPEN or CAN'T CREATE.
#pragma once

#include <optional>
#include <string>

namespace kvt {

// What the program tried to do with the file.
enum class FileUse {
    read,   // open an existing file for reading
    write,  // open an existing file for reading and writing
    create, // make a new file (or replace one)
};

// The text for `err` (errno right after the failure) on the file at `host`,
// or on a DOS name that led to no host path (nothing: errno then says why,
// as the path layer set it: ENXIO the drive is not ready, ENOENT a name is
// missing, ENOTDIR a folder is a file, EINVAL no DOS name, ENOTUNIQ a name
// matching two host names).
std::string file_reason(int err, const std::optional<std::string>& host, FileUse use);

// The text for `err` alone, without looking at any file.
std::string errno_reason(int err);

} // namespace kvt
