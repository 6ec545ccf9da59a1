// xwd2png DUMP PNG: writes an X window dump as a PNG file.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "port/png.h"
#include "tools/xwd2png/xwd.h"

// Exit status is 2 for a wrong argument count and 1 when reading, decoding or writing fails, so a
// caller can tell misuse from a bad file.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: xwd2png DUMP PNG\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "xwd2png: cannot read %s\n", argv[1]);
        return 1;
    }
    // The extra parentheses around the first iterator keep this from parsing as a function
    // declaration. Stream-buffer iterators also keep whitespace bytes, which formatted reads would
    // skip.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    morvane::xwd::Picture picture;
    std::string error;
    if (!morvane::xwd::Decode(bytes, picture, error)) {
        std::fprintf(stderr, "xwd2png: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!WritePng(argv[2], picture.pixels.data(), picture.width, picture.height)) {
        std::fprintf(stderr, "xwd2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
