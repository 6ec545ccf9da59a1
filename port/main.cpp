// corvessa1: the game program. Reads the command line, starts the run, drives
// the frames headless or in the window, and shuts down.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/game.h"
#include "common/settings_features.h"
#include "port/features.h"
#include "port/options.h"
#include "port/port.h"
#include "runtime/recomp.h"

namespace {

// Both registrations run before the list is read. Launcher switches are then dropped, so the
// printed text leaves them out.
int ListFeatures() {
    morvane::RegisterGame();
    port::RegisterPortFeatures();
    std::vector<recomp::FeatureInfo> list = morvane::FeatureList();
    std::erase_if(list, [](const recomp::FeatureInfo& f) { return (f.flags & recomp::kFeatureLauncherSwitch) != 0; });
    const std::string text = recomp::FeatureListText(list);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 0 && argv[0] ? argv[0] : "corvessa1";
    // With argc 0 both ends of the range are argv, giving an empty list instead of a range that
    // starts past its end.
    const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
    port::CommandLine line = port::ParseCommandLine(args);
    using Action = port::CommandLine::Action;
    switch (line.action) {
        case Action::ListFeatures: return ListFeatures();
        case Action::DumpDecode: return morvane::DumpDecodeTable(line.dumpDecode) ? 0 : 1;
        case Action::MissingValue:
            std::fputs(port::UsageText(program).c_str(), stderr);
            // _Exit skips the normal exit steps, stream flushing among them, so the usage text is
            // pushed out by hand first.
            std::fflush(stderr);
            std::_Exit(2);
        case Action::Usage: std::fputs(port::UsageText(program).c_str(), stderr); return 2;
        case Action::Run: break;
    }

    auto port = std::make_unique<port::Port>();
    // The options, script and test flag go in before Init, so they are already set when it runs. A
    // failed Init returns 1 without calling Shutdown.
    port->options = line.options;
    port->menuScript = line.menuScript;
    port->resetTest = line.resetTest;
    if (!port->Init()) return 1;
    int code = 0;
    if (port->options.headless) {
        // The count is tested after the frame: frames = 3 runs three frames unless quit is set
        // sooner, and 0 sets no limit.
        for (unsigned long long count = 0; !port->quit;) {
            port->RunFrame();
            ++count;
            if (port->options.frames != 0 && count >= port->options.frames) break;
        }
    } else {
        code = port::RunWindowed(*port);
    }
    port->Shutdown();
    return code;
}
