// Fuzzes the CUE sheet: the parser and the layout alone (with file sizes taken
// from the names), then a whole DiscImage::Open beside two real BIN files with
// reads of every sector it lays out.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "port/disc_image.h"

namespace {

namespace fs = std::filesystem;

const fs::path& Folder() {
    static const fs::path folder = [] {
        fs::path path = fs::temp_directory_path() / ("fuzz_cue_sheet_" + std::to_string(getpid()));
        fs::create_directories(path);
        // a.bin: 20 raw sectors; b.bin: 7 sectors and a partial one.
        for (auto [name, size] : {std::pair{"a.bin", 20 * 2352}, std::pair{"b.bin", 7 * 2352 + 100}}) {
            std::vector<char> bytes(static_cast<size_t>(size));
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 2352);
            std::FILE* file = std::fopen((path / name).string().c_str(), "wb");
            if (file) {
                std::fwrite(bytes.data(), 1, bytes.size(), file);
                std::fclose(file);
            }
        }
        return path;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);

    port::CueSheet sheet;
    std::string error;
    if (port::ParseCueSheet(text, sheet, error)) {
        std::vector<uint64_t> sizes;
        for (const auto& file : sheet.files) {
            uint64_t h = 1469598103934665603ull;
            for (char c : file.name) h = (h ^ uint8_t(c)) * 1099511628211ull;
            sizes.push_back(h >> (h & 63));  // from 0 up to huge
        }
        port::DiscImage laidOut;
        laidOut.LayOut(sheet, sizes);
    }

    std::string sheetPath = (Folder() / "sheet.cue").string();
    std::FILE* file = std::fopen(sheetPath.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    port::DiscImage image;
    if (!image.Open(sheetPath)) return 0;
    uint8_t sector[2352];
    for (uint32_t fad = 140; fad < image.leadOut + 10 && fad < 400; ++fad) image.ReadUserData(fad, sector);
    for (const auto& track : image.tracks) {
        for (uint32_t n = 0; n < 40; ++n) image.ReadRaw(track, n, sector);
    }
    return 0;
}
