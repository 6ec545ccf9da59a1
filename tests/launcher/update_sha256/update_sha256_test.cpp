// SHA-256: the FIPS 180-4 examples, and files checked against the system's sha256sum.
#include "launcher/update_sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/temp_dir.h"
#include "launcher/update.h"

namespace launcher {
namespace {

// Compares the launcher's SHA-256 with published digests and with the system's sha256sum. The
// digest_of helper feeds a text to update in pieces and turns the result of finish into hex; the
// piece size must be above zero or its loop would not advance. The fixture runs each test twice,
// switching the shared flag Sha256::accelerated, so that both ways of computing a block must agree
// with the same expected digests.
std::string digest_of(const std::string& text, size_t piece) {
    Sha256 sha;
    for (size_t i = 0; i < text.size(); i += piece) sha.update(text.data() + i, std::min(piece, text.size() - i));
    return Sha256::hex(sha.finish());
}

// Each case runs through the processor's SHA extensions (when it has them)
// and through the portable rounds.
class UpdateSha256 : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        // The flag is static and so shared by all Sha256 objects, which is why its value is kept
        // for TearDown. It is only ever switched off here: on a processor without the extensions,
        // the Native run uses the portable rounds too.
        saved_ = Sha256::accelerated;
        if (!GetParam()) Sha256::accelerated = false;
    }
    void TearDown() override { Sha256::accelerated = saved_; }
    bool saved_ = false;
};
INSTANTIATE_TEST_SUITE_P(Paths, UpdateSha256, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Native" : "Portable"; });

TEST_P(UpdateSha256, NistVectors) {
    struct Case {
        std::string message, digest;
    };
    // The 56-byte message tests the padding: one marker byte and the 8-byte length make 65, so a
    // second block is needed.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // A piece of size() + 1 passes the whole message in one call and is still 1 for the empty
    // message, whose loop then makes no update call.
    for (const auto& c : cases) {
        // Whole, byte by byte, and in pieces that straddle the 64-byte blocks.
        for (size_t piece : {c.message.size() + 1, size_t(1), size_t(63), size_t(65), size_t(4096)}) {
            // A million one-byte updates would only cost time; the long message still runs in the
            // other sizes.
            if (c.message.size() > 100000 && piece == 1) continue;
            EXPECT_EQ(digest_of(c.message, piece), c.digest) << c.message.substr(0, 20) << " in " << piece;
        }
    }
}

// The digest the system's sha256sum gives for a file.
std::string system_sha256(const std::filesystem::path& file) {
    const std::string command = "sha256sum '" + file.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[128] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    // sha256sum prints 64 hex digits and then the file name, so the first 64 characters are the
    // digest. A failed run gives an empty string, which the caller checks by length.
    return read ? std::string(line, 64) : std::string();
}

// 55 bytes is the longest message that shares a block with its padding (55 + 1 + 8 = 64); 56
// spills into a second block.
TEST_P(UpdateSha256, FilesMatchSha256sum) {
    morvane::test::TempDir dir;
    // Sizes around the 65,536-byte read block, and 1 MiB.
    for (size_t size : {size_t(0), size_t(1), size_t(55), size_t(56), size_t(64), size_t(65535), size_t(65536),
                        size_t(65537), size_t(1) << 20}) {
        std::string bytes(size, '\0');
        // Seeds a simple generator from the size, so each run writes the same bytes. The top byte
        // is used because the low bits of such a generator repeat after short periods.
        uint32_t x = uint32_t(size) * 2654435761u + 1;
        for (auto& b : bytes) {
            x = x * 1664525u + 1013904223u;
            b = char(x >> 24);
        }
        const auto file = dir / ("f" + std::to_string(size));
        morvane::test::WriteFile(file, bytes);
        const std::string expected = system_sha256(file);
        // Stops here because sha256_of_file also gives an empty string on failure, and two empty
        // strings would compare as equal.
        ASSERT_EQ(expected.size(), 64u) << "sha256sum did not run";
        EXPECT_EQ(Updater::sha256_of_file(file), expected) << size;
        EXPECT_EQ(digest_of(bytes, 1000), expected) << size;
    }
    // A missing file gives no digest at all, which keeps it distinct from an empty file.
    EXPECT_EQ(Updater::sha256_of_file(dir / "missing"), "");
}

}  // namespace
}  // namespace launcher
