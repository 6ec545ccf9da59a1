// Fuzzes DiscFiles::Open and the reads after it. An input whose first byte is
// odd is the whole ISO file; otherwise it is a root directory (its 16-bit
// length in bytes 1-2, its records from byte 3) behind a Saturn system area
// and a primary volume descriptor (padded to whole sectors), so that every
// run reaches the walk.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "port/disc_files.h"

namespace {

const std::string& ImagePath() {
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("fuzz_disc_files_" + std::to_string(getpid()) + ".iso")).string();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> image;
    if (size > 0 && (data[0] & 1)) {
        image.assign(data + 1, data + size);
    } else {
        image.assign(17 * 2048, 0);
        std::memcpy(image.data(), "SEGA SEGASATURN ", 16);
        uint8_t* pvd = image.data() + 16 * 2048;
        pvd[0] = 1;
        std::memcpy(pvd + 1, "CD001", 5);
        uint32_t rootSize = size >= 3 ? uint32_t(data[1] | data[2] << 8) : 2048;
        uint8_t* root = pvd + 156;
        root[0] = 34;
        root[2] = 17;
        std::memcpy(root + 10, &rootSize, 4);  // little-endian host
        root[25] = 2;
        root[32] = 1;
        if (size > 3) image.insert(image.end(), data + 3, data + size);
        image.resize((image.size() + 2047) / 2048 * 2048);  // whole sectors only count
    }
    std::FILE* file = std::fopen(ImagePath().c_str(), "wb");
    if (!file) return 0;
    std::fwrite(image.data(), 1, image.size(), file);
    std::fclose(file);

    port::DiscFiles files;
    files.Open(ImagePath());
    std::vector<uint8_t> out;
    for (const auto& [name, extent] : files.names) files.Read(name, out);
    files.ReadFirstFile(out);
    uint8_t raw[2352];
    files.ReadAudioSector(1, 0, raw);
    files.AudioSectors(1);
    return 0;
}
