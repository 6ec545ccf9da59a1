// SHA-256 (FIPS 180-4), fed in pieces of any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace launcher {

class Sha256 {
  public:
    Sha256();
    void update(const void* data, size_t size);
    // Pads, finishes and returns the digest; the accumulator is spent afterwards.
    std::array<uint8_t, 32> finish();
    // 64 lowercase hexadecimal digits of a digest.
    static std::string hex(const std::array<uint8_t, 32>& digest);

    // True when the processor's SHA extensions are used; tests clear it to
    // run the portable rounds.
    static bool accelerated;

  private:
    void compress(const uint8_t* block);
    void compress_blocks(const uint8_t* data, size_t blocks);

    uint32_t state_[8];
    uint8_t buffer_[64];
    size_t buffered_ = 0;
    uint64_t length_ = 0;  // bytes fed so far
};

}  // namespace launcher
