// The launcher's command line, read into plain values.
#pragma once

#include <string>
#include <vector>

namespace launcher {

struct Options {
    std::string screenshot;  // non-empty: screenshot mode
    int width = 980;
    int height = 660;
    std::string press;
    bool has_press = false;
    bool play = false;
    std::string game_id;
    std::string page;
    std::vector<std::string> rest;  // everything after "--"
};

// "--screenshot P", "--size WxH", "--press S", "--play [id]", "--page N", "--";
// an option missing its value and any unknown argument are ignored.
Options parse_options(const std::vector<std::string>& arguments);

}  // namespace launcher
