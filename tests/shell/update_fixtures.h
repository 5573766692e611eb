#pragma once
// What the updater's tests make at test time: a scratch directory, minisign keys and signatures made by
// Debian's minisign, and files read and written whole.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child_process.h"

namespace testing_support {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string to_base64(const std::string& bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

// Runs a command line through the shell; the test fails when it does not succeed within two minutes.
inline void run(const std::string& command) {
    const auto result =
        run_program({"sh", "-c", command},
                    {.capture_output = true, .capture_stderr = true, .limit = std::chrono::minutes(2)});
    ASSERT_EQ(result.status, 0) << command << "\n" << result.output << result.stderr_text;
}

class ScratchDir {
  public:
    ScratchDir() {
        std::string name = (fs::temp_directory_path() / "kavrino-update-XXXXXX").string();
        path_ = mkdtemp(name.data());
    }
    // A program that a test ran may leave helper processes (WebKit's) that still write into the directory for
    // a moment after it ended; a removal that meets one of their files tries again rather than end the run.
    ~ScratchDir() {
        std::error_code error;
        for (int attempt = 0; attempt < 50; ++attempt) {
            fs::remove_all(path_, error);
            if (!error)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::fprintf(stderr, "left behind %s: %s\n", path_.c_str(), error.message().c_str());
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
};

// A minisign key pair without a password, made in its own directory.
class SigningKey {
  public:
    SigningKey() { run("minisign -G -W -p " + public_file().string() + " -s " + secret_file().string()); }
    fs::path public_file() const { return dir_ / "key.pub"; }
    fs::path secret_file() const { return dir_ / "key.sec"; }
    std::string public_text() const { return read_file(public_file()); }

    // The signature file's text for `content`; `legacy` signs the content itself ("Ed") instead of its hash.
    std::string sign(const std::string& content, const std::string& trusted_comment = "timestamp:1 file:x",
                     bool legacy = false) const {
        const fs::path file = dir_ / "signed";
        write_file(file, content);
        fs::remove(dir_ / "signed.minisig");
        run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + secret_file().string() + " -m " +
            file.string() + " -t '" + trusted_comment + "'");
        return read_file(dir_ / "signed.minisig");
    }

  private:
    ScratchDir dir_;
};

struct TarEntry {
    enum class Kind { File, Directory, Symlink, Hardlink, CharDevice, Fifo };
    std::string path;
    std::string content;  // a file's bytes, or a link's target
    Kind kind = Kind::File;
};

// A .tar.gz (pax format) holding the entries in order.
inline std::string tar_gz(const std::vector<TarEntry>& entries) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_set_bytes_in_last_block(writer, 1);  // no padding after the compressed data
    archive_write_open(
        writer, &out, nullptr,
        [](archive*, void* sink, const void* data, size_t size) -> la_ssize_t {
            static_cast<std::string*>(sink)->append(static_cast<const char*>(data), size);
            return static_cast<la_ssize_t>(size);
        },
        nullptr);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.path.c_str());
        archive_entry_set_perm(entry, 0755);
        using Kind = TarEntry::Kind;
        const bool file = e.kind == Kind::File;
        archive_entry_set_filetype(entry, file || e.kind == Kind::Hardlink ? AE_IFREG
                                          : e.kind == Kind::Directory      ? AE_IFDIR
                                          : e.kind == Kind::Symlink        ? AE_IFLNK
                                          : e.kind == Kind::CharDevice     ? AE_IFCHR
                                                                           : AE_IFIFO);
        if (e.kind == Kind::Symlink)
            archive_entry_set_symlink(entry, e.content.c_str());
        if (e.kind == Kind::Hardlink)
            archive_entry_set_hardlink(entry, e.content.c_str());
        if (e.kind == Kind::CharDevice)
            archive_entry_set_rdev(entry, makedev(1, 3));
        archive_entry_set_size(entry, file ? static_cast<la_int64_t>(e.content.size()) : 0);
        archive_write_header(writer, entry);
        if (file)
            archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

}  // namespace testing_support
