// The one way the programs and tools write a file: whole or not at all.
//
// The bytes go to a new temporary file in the target's folder (created
// exclusively, never through an existing name), are flushed and synced, and
// the temporary file is then renamed over the target. A failure at any step
// removes the temporary file and leaves the old file as it was; the result
// says which step failed and why, in a sentence naming the file. Temporary
// files ("<name>.tmp<PID>-<N>") that a killed writer of the same target left
// behind are removed at the next write, once their process is gone.
//
// Links at the target: `LinkRule::Follow` writes the link's target and keeps
// the link (settings a player linked elsewhere); `LinkRule::Replace` puts a
// plain file where the link was and never touches what it pointed to.
// A replaced regular file keeps its access rights.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace recomp {

enum class LinkRule { Follow, Replace };

struct WriteResult {
    bool ok = false;
    std::string error;  // empty when ok; else e.g. "cannot write /x/y: No space left on device"
    explicit operator bool() const { return ok; }
};

// A file being written. Nothing is visible at the target until `Commit`; a
// writer destroyed without a successful commit leaves no trace.
class WholeFile {
  public:
    WholeFile() = default;
    WholeFile(const WholeFile&) = delete;
    WholeFile& operator=(const WholeFile&) = delete;
    ~WholeFile();

    // Creates the temporary file beside `path` (missing parent folders are
    // created first). False with `Error()` set when it cannot.
    bool Begin(const std::filesystem::path& path, LinkRule rule = LinkRule::Follow);
    // Appends bytes; the first failure sticks and is reported by Commit.
    bool Write(const void* data, size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Flush, sync, close and rename over the target.
    WriteResult Commit();
    // Drops the temporary file; the target stays as it was.
    void Discard();

    const std::string& Error() const { return error_; }
    const std::filesystem::path& Target() const { return target_; }
    uint64_t Written() const { return written_; }

  private:
    bool Fail(std::string_view what, int err);

    std::filesystem::path target_, temp_;
    int fd_ = -1;
    bool failed_ = false;
    uint64_t written_ = 0;
    std::string error_;
};

// Test seam: when set, called in Commit after the temporary file is complete
// (written, synced, closed) and before the rename; false stops the commit
// there, as a crash or a failed rename would, and the commit fails. Null
// (the default) lets every commit go on.
using BeforeRename = bool (*)(const std::filesystem::path& temporary, const std::filesystem::path& target);
void SetBeforeRenameForTest(BeforeRename hook);

// Writes `bytes` as the whole content of `path`.
WriteResult WriteWholeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                           LinkRule rule = LinkRule::Follow);
WriteResult WriteWholeFile(const std::filesystem::path& path, std::string_view text, LinkRule rule = LinkRule::Follow);

}  // namespace recomp
