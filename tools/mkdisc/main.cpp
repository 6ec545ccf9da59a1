// mkdisc: writes a disc image from a description.
//   mkdisc [--single] DESCRIPTION OUTPUT
// OUTPUT ending in ".iso" writes an ISO file, ".bin" one raw BIN of track 1,
// ".cue" a CUE sheet with one BIN per track (one BIN for all with --single).
#include <cstdio>
#include <cstring>

#include "common/file_read.h"
#include "tools/mkdisc/mkdisc.h"

namespace mk = morvane::mkdisc;

int main(int argc, char** argv) {
    bool single = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--single")) {
            single = true;
        } else {
            args.emplace_back(argv[i]);
        }
    }
    std::filesystem::path output = args.size() == 2 ? std::filesystem::path(args[1]) : std::filesystem::path();
    std::string ext = output.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (args.size() != 2 || (ext != ".iso" && ext != ".bin" && ext != ".cue") || (single && ext != ".cue")) {
        std::fprintf(stderr, "usage: mkdisc [--single] DESCRIPTION OUTPUT.iso|OUTPUT.bin|OUTPUT.cue\n");
        return 2;
    }

    std::vector<std::uint8_t> bytes;
    std::string why;
    if (!recomp::ReadRegularFile(args[0], bytes, why, 1 << 24)) {
        std::fprintf(stderr, "mkdisc: cannot read '%s': %s\n", args[0].c_str(), why.c_str());
        return 1;
    }
    std::string text(bytes.begin(), bytes.end());

    mk::Disc disc;
    std::string error;
    if (!mk::ParseDescription(text, std::filesystem::path(args[0]).parent_path(), disc, error)) {
        std::fprintf(stderr, "mkdisc: %s: %s\n", args[0].c_str(), error.c_str());
        return 1;
    }
    mk::Form form = ext == ".iso"   ? mk::Form::Iso
                    : ext == ".bin" ? mk::Form::RawBin
                    : single        ? mk::Form::CueSingleBin
                                    : mk::Form::Cue;
    mk::Output out;
    if (!mk::Build(disc, form, output.stem().string(), out, error) ||
        !mk::Write(out, output.has_parent_path() ? output.parent_path() : std::filesystem::path("."), error)) {
        std::fprintf(stderr, "mkdisc: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
