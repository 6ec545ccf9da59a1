// Where the launcher keeps a secret between runs (the online room secret).
// The App holds the store through this interface so tests can give it their
// own. On Linux it is a file readable by the player alone.
#pragma once

#include <filesystem>
#include <string>

namespace launcher {

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // The stored secret; empty when none is stored or it cannot be read.
    virtual std::string load() = 0;
    // Replaces the stored secret; false when it could not be stored.
    virtual bool store(const std::string& secret) = 0;
};

// A file "room-secret" with rights 0600 in a folder "private" of `player_folder`
// with rights 0700, written whole through the shared writer. A folder or file
// that is a link, or not the player's own, is never used.
class FileSecretStore : public SecretStore {
  public:
    explicit FileSecretStore(std::filesystem::path player_folder);
    std::string load() override;
    bool store(const std::string& secret) override;
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path folder_, file_;
};

}  // namespace launcher
