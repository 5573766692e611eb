// minisign verification against keys and signatures that Debian's minisign makes at test time: what it
// accepts, and every way a file, its signature or its trusted comment can be wrong.
#include "minisign.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base64.h"
#include "update_fixtures.h"

namespace {

using testing_support::SigningKey;
using testing_support::to_base64;

const std::string kArchive = "the update archive's bytes\n\x00\x01\xff tail";

// Empty when the signature verifies; otherwise the first failure's text.
std::string verdict(const std::string& data, const std::string& key_text, const std::string& signature_text) {
    // The key is parsed first, then the signature, then the two are verified, so a case that
    // breaks more than one of them reports only the earliest.
    const auto key = trellis::parse_minisign_key(key_text);
    if (!key)
        return key.error().text;
    const auto signature = trellis::parse_minisign_signature(signature_text);
    if (!signature)
        return signature.error().text;
    const auto verified = trellis::verify_minisign(data, *key, *signature);
    return verified ? "" : verified.error().text;
}

// Splits on line feeds: text after the last line feed is dropped, and a carriage return stays at
// the end of its line, so only text ending in a line feed keeps its last line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}

// Ends every line with a line feed, so lines(joined(parts)) gives parts back when no part holds a
// line feed.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The signature file with its signature line's bytes (algorithm, key id, signature) changed.
std::string with_signature_bytes(const std::string& signature_text,
                                 const std::function<void(std::vector<std::uint8_t>&)>& change) {
    // Element 1 is the signature line; its decoded bytes are two algorithm bytes, the eight-byte
    // key id from offset 2, then the signature, 74 bytes in all as the error texts below state.
    // The decode is assumed to succeed.
    auto parts = lines(signature_text);
    auto bytes = *trellis::decode_base64(parts[1]);
    change(bytes);
    parts[1] = to_base64(std::string(bytes.begin(), bytes.end()));
    return joined(parts);
}

std::string with_signature_byte_flipped(const std::string& signature_text, std::size_t index) {
    // Flips the lowest bit of a single byte: index 2 falls in the key id, index 20 in the
    // signature itself.
    return with_signature_bytes(signature_text, [&](auto& bytes) { bytes[index] ^= 0x01; });
}

std::string with_line(const std::string& text, std::size_t index, const std::string& line) {
    auto parts = lines(text);
    parts[index] = line;
    return joined(parts);
}

class Minisign : public ::testing::Test {
  protected:
    // Both keys are made once for the whole suite and never freed.
    static void SetUpTestSuite() {
        key_ = new SigningKey;
        other_ = new SigningKey;
    }
    static inline SigningKey* key_ = nullptr;
    static inline SigningKey* other_ = nullptr;
};

TEST_F(Minisign, AcceptsWhatMinisignSignsWithTheKeyBothHashedAndLegacy) {
    EXPECT_EQ(verdict(kArchive, key_->public_text(), key_->sign(kArchive)), "");
    // The third argument true asks for a legacy signature, which the relabelling case below relies
    // on; this one also has its own trusted comment.
    EXPECT_EQ(verdict(kArchive, key_->public_text(), key_->sign(kArchive, "timestamp:2 file:y", true)), "");
    // Windows line ends, and no line end after the last line.
    std::string crlf;
    for (const auto& line : lines(key_->sign(kArchive)))
        crlf += line + "\r\n";
    // Dropping the final two characters removes the last carriage return and line feed.
    crlf.resize(crlf.size() - 2);
    EXPECT_EQ(verdict(kArchive, key_->public_text(), crlf), "");
}

TEST_F(Minisign, RefusesEveryFaultWithAReason) {
    const std::string good = key_->sign(kArchive);
    std::string changed = kArchive;
    // Flips one bit of one byte, so the data differs from what was signed.
    changed[3] ^= 0x20;
    const std::string key_id = trellis::key_id_text(trellis::parse_minisign_key(key_->public_text())->key_id);
    const std::string other_id =
        trellis::key_id_text(trellis::parse_minisign_key(other_->public_text())->key_id);
    // Another key's signature that claims our key id: only the signature check can tell.
    const auto our_id = trellis::parse_minisign_key(key_->public_text())->key_id;
    // Overwrites offsets 2 to 9 of the other key's signature line with our eight-byte key id.
    const std::string forged_id = with_signature_bytes(other_->sign(kArchive), [&](auto& bytes) {
        std::copy(our_id.begin(), our_id.end(), bytes.begin() + 2);
    });
    struct Case {
        const char* name;
        std::string data, key, signature, expected;
    };
    // The truncations rest on base64 lengths: 74 bytes need 100 characters, so 60 characters give
    // 45 bytes; the global signature's 64 bytes need 88, so 40 give 30; the key line's 42 bytes
    // need 56, so 40 give 30. Bad characters and a short line get the same text, and a legacy
    // signature relabelled as hashed fails like a changed file rather than as an unknown format.
    const std::vector<Case> cases = {
        {"another key", kArchive, key_->public_text(), other_->sign(kArchive),
         "signed with another key (key id " + other_id + ", expected " + key_id + ")"},
        {"a changed byte of the archive", changed, key_->public_text(), good,
         "the signature does not match the file"},
        {"a changed trusted comment", kArchive, key_->public_text(),
         with_line(good, 2, "trusted comment: timestamp:1 file:other"),
         "the trusted comment does not match the signature"},
        {"another key id in the signature", kArchive, key_->public_text(),
         with_signature_byte_flipped(good, 2), "signed with another key"},
        {"a changed byte of the signature", kArchive, key_->public_text(),
         with_signature_byte_flipped(good, 20), "the signature does not match the file"},
        {"a legacy signature relabelled as hashed", kArchive, key_->public_text(),
         with_signature_bytes(key_->sign(kArchive, "t", true), [](auto& bytes) { bytes[1] = 'D'; }),
         "the signature does not match the file"},
        {"another key's signature claiming our key id", kArchive, key_->public_text(), forged_id,
         "the signature does not match the file"},
        {"bad base64", kArchive, key_->public_text(), with_line(good, 1, "RUQ!!notbase64"),
         "not a minisign signature: the signature line is not 74 bytes in base64"},
        {"a truncated signature line", kArchive, key_->public_text(),
         with_line(good, 1, lines(good)[1].substr(0, 60)),
         "not a minisign signature: the signature line is not 74 bytes in base64"},
        {"a truncated signature file", kArchive, key_->public_text(),
         joined({lines(good)[0], lines(good)[1]}),
         "not a minisign signature: it needs an untrusted comment, a signature, a trusted comment and a "
         "global signature"},
        {"a truncated global signature", kArchive, key_->public_text(),
         with_line(good, 3, lines(good)[3].substr(0, 40)),
         "not a minisign signature: the global signature is not 64 bytes in base64"},
        {"a truncated public key", kArchive, joined({lines(key_->public_text())[0]}), good,
         "not a minisign public key: the key line is missing"},
        {"a public key without its comment", kArchive, joined({lines(key_->public_text())[1]}), good,
         "not a minisign public key: it must begin with an \"untrusted comment: \" line"},
        {"a public key cut short", kArchive,
         with_line(key_->public_text(), 1, lines(key_->public_text())[1].substr(0, 40)), good,
         "not a minisign public key: the key line is not 42 bytes in base64"},
    };
    // Only a prefix is compared, so a message may carry more detail, such as the key ids behind a
    // flipped id byte; the verdict is computed again so a failure shows the actual text.
    for (const auto& c : cases)
        EXPECT_TRUE(verdict(c.data, c.key, c.signature).starts_with(c.expected))
            << c.name << ": " << verdict(c.data, c.key, c.signature);
}

TEST(MinisignKeyId, IsPrintedAsMinisignPrintsItLittleEndianWithoutLeadingZeros) {
    // The eight bytes are read as a little-endian integer, so the last byte's digits come first,
    // and the leading zero digit is dropped, giving 15 hex digits instead of 16.
    EXPECT_EQ(trellis::key_id_text({0x3f, 0x38, 0x33, 0xbd, 0xe4, 0xd9, 0xef, 0x0d}), "DEFD9E4BD33383F");
}

}  // namespace
