// asset-pack: turns the page folder into a C++ source holding the embedded web files.
//
// Each file is read, its build-setting placeholders (@NAME@) are replaced, the result is written to the page
// directory (for the browser tests) and brotli-compressed into the table. The table is indexed by a perfect
// hash whose seed is searched here, so that a run-time look-up costs one hash and one comparison.
#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "trellis/assets.h"

namespace fs = std::filesystem;

namespace {

struct Options {
    fs::path source, page_dir, settings, output;
    std::string name_space, function;
};

struct PackedFile {
    std::string key;
    std::string content;  // after substitution
    std::string compressed;
};

[[noreturn]] void die(const std::string& message) {
    std::cerr << "asset-pack: " << message << "\n";
    std::exit(1);
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        die("cannot read " + path.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file_if_changed(const fs::path& path, const std::string& content) {
    if (fs::exists(path) && read_file(path) == content)
        return;
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        die("cannot write " + path.string());
}

// Settings land inside string literals of scripts and attributes of markup: only characters that need no
// escaping in any of them are accepted.
bool safe_setting_value(const std::string& v) {
    return std::all_of(v.begin(), v.end(), [](unsigned char c) {
        return std::isalnum(c) ||
               std::string_view(":/._~%+=-").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::map<std::string, std::string> read_settings(const fs::path& path) {
    std::map<std::string, std::string> settings;
    std::istringstream lines(read_file(path));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty())
            continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            die("bad setting line: " + line);
        std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (!safe_setting_value(value))
            die("setting " + name + " holds characters that are not allowed");
        settings[name] = value;
    }
    return settings;
}

bool is_text(const fs::path& path) {
    static const std::set<std::string> text{".html", ".htm", ".js", ".css", ".svg", ".json", ".txt"};
    return text.contains(path.extension().string());
}

bool placeholder_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces every @NAME@ whose NAME is a setting; an @KAVRINO_...@ that names no setting is a build error.
std::string substitute(const std::string& text, const std::map<std::string, std::string>& settings,
                       const std::string& file) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '@') {
            std::size_t j = i + 1;
            while (j < text.size() && placeholder_char(text[j]))
                ++j;
            if (j < text.size() && text[j] == '@' && j > i + 1) {
                const std::string name = text.substr(i + 1, j - i - 1);
                if (const auto it = settings.find(name); it != settings.end()) {
                    out += it->second;
                    i = j + 1;
                    continue;
                }
                if (name.starts_with("KAVRINO_"))
                    die(file + ": unknown setting @" + name + "@");
            }
        }
        out += text[i++];
    }
    return out;
}

std::string brotli(const std::string& data) {
    std::string out(BrotliEncoderMaxCompressedSize(data.size()), '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                               reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                               reinterpret_cast<std::uint8_t*>(out.data())))
        die("brotli compression failed");
    out.resize(size);
    return out;
}

std::string csp_sha256(const std::string& data) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

std::uint64_t find_seed(const std::vector<std::string>& keys) {
    const auto seed = trellis::perfect_hash_seed(keys);
    if (!seed)
        die("no perfect-hash seed found");
    return *seed;
}

std::vector<std::string> in_slot_order(std::vector<std::string> keys, std::uint64_t seed) {
    std::vector<std::string> slots(keys.size());
    for (auto& k : keys)
        slots[trellis::perfect_hash(seed, k) % keys.size()] = std::move(k);
    return slots;
}

std::string cpp_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f && c != '?') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
    }
    return out + "\"";
}

std::string generate(const Options& opt, const std::vector<PackedFile>& files) {
    std::vector<std::string> file_keys, page_keys;
    std::map<std::string, const PackedFile*> by_key;
    for (const auto& f : files) {
        file_keys.push_back(f.key);
        by_key[f.key] = &f;
        if (f.key.ends_with(".html") || f.key.ends_with(".htm"))
            page_keys.push_back(f.key);
    }
    const std::uint64_t file_seed = find_seed(file_keys);
    const std::uint64_t page_seed = find_seed(page_keys);

    std::ostringstream o;
    o << "// Generated by asset-pack from the page folder. Do not edit.\n"
      << "#include <cstdint>\n#include <span>\n\n#include \"trellis/assets.h\"\n\nnamespace {\n\n";
    std::map<std::string, std::string> array_of;
    int n = 0;
    for (const auto& key : file_keys) {
        const std::string name = "file" + std::to_string(n++);
        array_of[key] = name;
        const auto& data = by_key[key]->compressed;
        o << "// " << key << "\nconstexpr std::uint8_t " << name << "[] = {";
        for (std::size_t i = 0; i < data.size(); ++i) {
            if (i % 24 == 0)
                o << "\n   ";
            o << ' ' << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << ',';
        }
        o << "\n};\n\n";
    }
    o << "constexpr trellis::PerfectHashSlot<std::span<const std::uint8_t>> file_slots[] = {\n";
    for (const auto& key : in_slot_order(file_keys, file_seed))
        o << "    {" << cpp_string(key) << ", std::span<const std::uint8_t>(" << array_of[key] << ")},\n";
    o << "};\n\n";

    o << "constexpr trellis::CspHashEntry global_hashes[] = {\n";
    for (const auto& f : files)
        if (f.key.ends_with(".js") && f.key.find('/', 1) == std::string::npos)
            o << "    {trellis::CspHashKind::Script, " << cpp_string(csp_sha256(f.content)) << "},\n";
    o << "};\n\n";

    o << "constexpr trellis::PerfectHashSlot<std::span<const trellis::CspHashEntry>> page_slots[] = {\n";
    for (const auto& key : in_slot_order(page_keys, page_seed))
        o << "    {" << cpp_string(key) << ", std::span<const trellis::CspHashEntry>()},\n";
    o << "};\n\n}  // namespace\n\n";

    o << "namespace " << opt.name_space << " {\n\ntrellis::AssetTable " << opt.function << "() {\n"
      << "    return trellis::AssetTable{\n"
      << "        {" << file_seed << "ULL, file_slots},\n"
      << "        global_hashes,\n"
      << "        {" << page_seed << "ULL, " << (page_keys.empty() ? "{}" : "page_slots") << "},\n"
      << "    };\n}\n\n}  // namespace " << opt.name_space << "\n";
    return o.str();
}

Options parse_args(int argc, char** argv) {
    Options opt;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i], value = argv[i + 1];
        if (flag == "--source")
            opt.source = value;
        else if (flag == "--page-dir")
            opt.page_dir = value;
        else if (flag == "--settings")
            opt.settings = value;
        else if (flag == "--namespace")
            opt.name_space = value;
        else if (flag == "--function")
            opt.function = value;
        else if (flag == "--output")
            opt.output = value;
        else
            die("unknown option " + flag);
    }
    if (opt.source.empty() || opt.output.empty() || opt.name_space.empty() || opt.function.empty())
        die("usage: asset-pack --source DIR --page-dir DIR --settings FILE --namespace NS --function NAME "
            "--output FILE");
    return opt;
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        die("libsodium failed to initialise");
    const Options opt = parse_args(argc, argv);
    const auto settings =
        opt.settings.empty() ? std::map<std::string, std::string>() : read_settings(opt.settings);

    std::vector<PackedFile> files;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(opt.source))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const auto& path : paths) {
        const std::string relative = fs::relative(path, opt.source).generic_string();
        std::string content = read_file(path);
        if (is_text(path))
            content = substitute(content, settings, relative);
        if (!opt.page_dir.empty())
            write_file_if_changed(opt.page_dir / relative, content);
        files.push_back({"/" + relative, content, brotli(content)});
    }
    write_file_if_changed(opt.output, generate(opt, files));
    return 0;
}
