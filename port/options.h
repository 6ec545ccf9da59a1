// The game program's command line: the options of a run, and the reading of
// the argument vector into them (a pure function, so that it can be tested
// without starting anything).
#pragma once

#include <string>
#include <vector>

#include "machine/types.h"

namespace port {

struct Options {
    std::string bios;
    std::string disc;
    std::string backup;  // empty: a temporary image
    std::string movie;
    std::string record;
    std::string shotPrefix;
    std::string hashLog;
    std::string recordBlocks;
    std::string cpu = "native";  // stored only: the runtime always runs native translations
    std::string video;
    morvane::i32 internalScale = 0;
    morvane::u32 outputWidth = 0;  // 0: from the picture's columns
    morvane::u32 outputHeight = 448;
    float aspect = 4.0f / 3.0f;
    std::string features;
    std::string settings;
    std::string stateSave;
    std::string stateLoad;
    std::string dumpRam;
    morvane::u64 frames = 0;  // 0: no limit
    morvane::u64 autoSeed = 0;
    morvane::u64 autoFrom = 0;
    morvane::i32 shotEvery = 0;
    bool headless = false;
    bool fullscreen = false;
    bool mute = false;
    bool unthrottled = false;
    bool stats = false;
    bool videoStats = false;  // stored only
    morvane::i32 scale = 0;
    std::string shader;
};

// What the command line asks for.
struct CommandLine {
    enum class Action {
        Run,           // start a run with `options`
        ListFeatures,  // print the feature list, exit 0
        DumpDecode,    // write the decode table to `dumpDecode`, exit 0 or 1
        Usage,         // unknown option or no disc: usage text, exit 2
        MissingValue,  // the last option lacks its value: usage text, exit 2 at once
    };
    Action action = Action::Run;
    Options options;
    std::string menuScript;  // "--menu"
    std::string resetTest;   // "--reset-test"
    std::string dumpDecode;  // "--dump-decode" PATH
};

// Reads the arguments after the program name, in order. "--list-features"
// and "--dump-decode" end the reading where they stand.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The usage text with the program's name in it.
std::string UsageText(const std::string& program);

}  // namespace port
