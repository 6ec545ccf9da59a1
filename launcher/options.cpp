/*
 * Reads the argument list left to right into an Options, where an option's value is consumed by
 * advancing the index and a later occurrence overwrites an earlier one.
 */
#include "launcher/options.h"

#include <cstdio>

namespace launcher {

Options parse_options(const std::vector<std::string>& args) {
    Options o;
    const size_t n = args.size();
    for (size_t i = 0; i < n; ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < n;
        if (a == "--") {
            o.rest.assign(args.begin() + long(i) + 1, args.end());
            break;
        } else if (a == "--play") {
            o.play = true;
            o.game_id.clear();
            if (has_value && (args[i + 1].empty() || args[i + 1][0] != '-')) o.game_id = args[++i];
        } else if (!has_value) {
            // Any other argument in last place stops here, so the branches below can read the next
            // argument unchecked.
            continue;
        } else if (a == "--screenshot") {
            o.screenshot = args[++i];
        } else if (a == "--size") {
            int w = 0, h = 0;
            if (std::sscanf(args[++i].c_str(), "%dx%d", &w, &h) == 2 && w >= 320 && h >= 240) {
                o.width = w;
                o.height = h;
            } else {
                // An unreadable or too small size, such as 300x500, restores both defaults, even
                // after an earlier valid one.
                o.width = 980;
                o.height = 660;
            }
        } else if (a == "--press") {
            o.press = args[++i];
            o.has_press = true;
        } else if (a == "--page") {
            o.page = args[++i];
        }
    }
    return o;
}

}  // namespace launcher
