// libFuzzer target over the updater's readers: every input is read as a JSON
// document, as an update manifest, and, cut at its first line feed, as two
// versions to compare.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "launcher/update.h"
#include "launcher/update_json.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// How many containers the deepest value lies inside.
int depth_of(const launcher::Json& v) {
    int deepest = 0;
    for (const auto& item : v.items) deepest = std::max(deepest, 1 + depth_of(item));
    for (const auto& member : v.members) deepest = std::max(deepest, 1 + depth_of(member.second));
    return deepest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    // An accepted document lies inside at most 64 containers; a refused one
    // may also hold the empty value that failed at depth 65.
    launcher::Json value;
    const bool accepted = launcher::read_json(text, value);
    check(depth_of(value) <= launcher::JsonReader::kMaxDepth + (accepted ? 0 : 1));

    launcher::Updater::Manifest manifest;
    if (launcher::Updater::parse_manifest(text, manifest)) {
        check(!manifest.version.empty() && !manifest.files.empty());
        for (const auto& e : manifest.files) check(launcher::safe_path(e.path) && e.sha256.size() == 64);
    }

    const size_t cut = text.find('\n');
    const std::string a = text.substr(0, cut), b = cut == std::string::npos ? "" : text.substr(cut + 1);
    check(launcher::Updater::compare_versions(a, a) == 0);
    check(launcher::Updater::compare_versions(b, b) == 0);
    check(launcher::Updater::compare_versions(a, b) == -launcher::Updater::compare_versions(b, a));
    return 0;
}
