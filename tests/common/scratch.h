// The one temporary-directory fixture of the tests: a fresh directory for
// one test, removed with everything in it at the end. A ScratchDrive also
// maps it as drive C: (and, when asked, makes it the working directory), and
// puts the previous drive table and working directory back afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

#include "platform/dospath.h"

namespace kvt::test {

// The bytes of a host file, "" when it is missing.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

class TempDir {
public:
    explicit TempDir(std::string_view tag = "kvt") {
        std::string tmpl = "/tmp/" + std::string(tag) + "_XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();  // no scratch space: nothing can be tested
        root_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::string& path() const { return root_.native(); }
    // Host path of a name inside the directory.
    std::string operator/(std::string_view rel) const { return (root_ / rel).string(); }
    std::string host(std::string_view rel) const { return *this / rel; }

    // Writes `bytes` to `rel` exactly, making the folders on the way.
    void write(std::string_view rel, std::string_view bytes) const {
        std::filesystem::path p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream f(p, std::ios::binary);
        f.write(bytes.data(), std::streamsize(bytes.size()));
    }
    // The bytes of `rel`, "" when it is missing.
    std::string read(std::string_view rel) const { return read_file(root_ / rel); }
    bool exists(std::string_view rel) const { return std::filesystem::exists(root_ / rel); }
    // Makes the folder `rel` and those on the way (e.g. KV_CMD, where the
    // programs look for their helpers); its host path.
    std::string mkdir(std::string_view rel) const {
        std::filesystem::create_directories(root_ / rel);
        return *this / rel;
    }

private:
    std::filesystem::path root_;
};

class ScratchDrive : public TempDir {
public:
    explicit ScratchDrive(std::string_view tag = "kvt", bool enter = false) : TempDir(tag) {
        saved_dos_ = dos();
        DosFs fs;
        fs.map('C', path());
        set_dos(std::move(fs));
        if (enter) {
            old_cwd_ = std::filesystem::current_path();
            std::filesystem::current_path(root());
        }
    }
    ~ScratchDrive() {
        if (!old_cwd_.empty()) {
            std::error_code ec;
            std::filesystem::current_path(old_cwd_, ec);
        }
        set_dos(std::move(saved_dos_));
    }

private:
    DosFs saved_dos_;                 // drive table before the test
    std::filesystem::path old_cwd_;   // working directory before, when entered
};

} // namespace kvt::test
