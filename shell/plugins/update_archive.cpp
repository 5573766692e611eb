/*
 * Takes one member's bytes out of a gzip-compressed tar held in memory, using libarchive.
 * executable_from_archive walks every header and normalises each path with plain_path. It refuses
 * the whole archive through refusal as soon as any entry is unacceptable, even one that comes
 * after the wanted member. Only the entry equal to `member` is read, by read_member, which bounds
 * its size; a second match, or none, fails.
 */
#include "update_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>

namespace trellis {
namespace {

// Lets Reader free the libarchive handle on every early return.
struct ReaderDeleter {
    void operator()(archive* reader) const { archive_read_free(reader); }
};
using Reader = std::unique_ptr<archive, ReaderDeleter>;

// Uses libarchive's own reason when it has one.
std::string damaged(archive* reader) {
    const char* why = archive_error_string(reader);
    return std::string("the update archive is damaged: ") + (why ? why : "unreadable");
}

// Splits on '/' and compares each whole step: "a/../b", "x/.." and ".." are caught, while "a..b"
// and "..x" are not. Tracing "x/..": the step "x" is skipped, the rest is "..", find gives npos,
// and substr(0, npos) is "..".
bool has_dot_dot_step(std::string_view path) {
    while (!path.empty()) {
        const std::size_t end = path.find('/');
        if (path.substr(0, end) == "..")
            return true;
        path = end == std::string_view::npos ? std::string_view() : path.substr(end + 1);
    }
    return false;
}

// "./bin/x" and "bin/x/" (a folder) name bin/x as well.
std::string_view plain_path(std::string_view path) {
    // Example: "././bin/x/" becomes "bin/x". The size > 1 bound keeps a lone "/", so refusal still
    // sees it as absolute.
    while (path.starts_with("./"))
        path.remove_prefix(2);
    while (path.size() > 1 && path.ends_with('/'))
        path.remove_suffix(1);
    return path;
}

// Why an entry makes the archive unacceptable, or nothing.
std::optional<std::string> refusal(archive_entry* entry, std::string_view path) {
    const std::string named = ": " + std::string(path);
    if (path.starts_with('/'))
        return "the update archive holds an absolute path" + named;
    if (has_dot_dot_step(path))
        return "the update archive holds a path with \"..\"" + named;
    // A hard link is caught by its link target, whatever file type it reports.
    if (archive_entry_hardlink(entry) || archive_entry_filetype(entry) == AE_IFLNK)
        return "the update archive holds a link" + named;
    const auto type = archive_entry_filetype(entry);
    if (type != AE_IFREG && type != AE_IFDIR)
        return "the update archive holds a device or another special file" + named;
    return std::nullopt;
}

Result<std::string> read_member(archive* reader, archive_entry* entry, std::string_view member,
                                std::size_t max_size) {
    const std::string too_large =
        std::string(member) + " in the update archive is larger than " + std::to_string(max_size) + " bytes";
    if (archive_entry_filetype(entry) != AE_IFREG)
        return fail(std::string(member) + " in the update archive is not a regular file");
    // A declared size that is too large fails before any data is read. The header may leave the
    // size unset, so the loop below bounds it again.
    if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > static_cast<la_int64_t>(max_size))
        return fail(too_large);
    std::string content;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t count = archive_read_data(reader, buffer, sizeof buffer);
        if (count < 0)
            return fail(damaged(reader));
        if (count == 0)
            return content;
        // Written as a subtraction so it cannot overflow: content.size() never exceeds max_size.
        // With max_size 100, 90 bytes read and 20 more arriving, 20 > 10 fails.
        if (static_cast<std::size_t>(count) > max_size - content.size())
            return fail(too_large);
        content.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

Result<std::string> executable_from_archive(std::string_view archive_bytes, std::string_view member,
                                            std::size_t max_size) {
    const Reader reader(archive_read_new());
    if (!reader)
        return fail("the update archive cannot be read: out of memory");
    // Only the gzip filter and the tar format are enabled, so other kinds of archive fail as
    // damaged.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_memory(reader.get(), archive_bytes.data(), archive_bytes.size()) != ARCHIVE_OK)
        return fail(damaged(reader.get()));
    std::optional<std::string> found;
    archive_entry* entry = nullptr;
    for (;;) {
        // The loop runs on past the member it found, so that later entries are still refused and a
        // duplicate is noticed.
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return fail(damaged(reader.get()));
        const char* name = archive_entry_pathname(entry);
        // A null pathname becomes "". That is no refusal, and it matches only an empty `member`.
        const std::string_view path = plain_path(name ? name : "");
        if (auto why = refusal(entry, path))
            return fail(std::move(*why));
        if (path != member)
            continue;
        if (found)
            return fail("the update archive holds " + std::string(member) + " more than once");
        auto content = read_member(reader.get(), entry, member, max_size);
        if (!content)
            return fail(content.error());
        // The content is kept rather than returned here, so the remaining headers are still
        // checked.
        found = std::move(*content);
    }
    if (!found)
        return fail("the update archive holds no " + std::string(member));
    return std::move(*found);
}

}  // namespace trellis
