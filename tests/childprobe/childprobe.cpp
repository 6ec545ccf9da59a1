// childprobe: stands in for the game program in the launcher's tests.
//
// Driven by its environment (which the launcher passes on unchanged):
//   CHILDPROBE_RECORD=path  write argv, working folder, environment and open
//                           descriptors there, each item as "<kind> <length>:<bytes>\n"
//   CHILDPROBE_FEATURES=t   with "--list-features": print t (default: two features)
//   CHILDPROBE_OUT=n        write n bytes "o" to standard output
//   CHILDPROBE_ERR=n        write n bytes "e" to standard error
//   CHILDPROBE_SLEEP_MS=n   sleep that long
//   CHILDPROBE_SIGNAL=n     end by that signal
//   CHILDPROBE_EXIT=n       end with that exit code (default 0)
//   CHILDPROBE_LOG=path     append one line per start (not for "--list-features"):
//                           the program's file name and its arguments, tab-separated
//   CHILDPROBE_EXITS=folder the exit codes of this program's starts, in order, from
//                           folder/<file name>.exits (the last one repeats); the
//                           starts are counted in folder/<file name>.count; with
//                           "--list-features", folder/<file name>.features, when it
//                           exists, is printed instead of CHILDPROBE_FEATURES
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

namespace {

void Item(std::string& out, const char* kind, const std::string& bytes) {
    out += kind;
    out += ' ';
    out += std::to_string(bytes.size());
    out += ':';
    out += bytes;
    out += '\n';
}

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

long Number(const char* name, long fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::strtol(text, nullptr, 10) : fallback;
}

void Record(const char* path, int argc, char** argv) {
    std::string out;
    for (int i = 0; i < argc; ++i) Item(out, "arg", argv[i]);
    char folder[4096];
    if (getcwd(folder, sizeof folder)) Item(out, "cwd", folder);
    for (char** e = environ; *e; ++e) Item(out, "env", *e);
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
            Item(out, "fd", entry->d_name);
        }
        closedir(dir);
    }
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, out);
    close(fd);
}

std::string ReadAll(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(n));
    close(fd);
    return text;
}

void Rewrite(const std::string& path, const std::string& text) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, text);
    close(fd);
}

std::string FileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void Log(const char* path, int argc, char** argv) {
    std::string line = FileName(argv[0]);
    for (int i = 1; i < argc; ++i) line += '\t' + std::string(argv[i]);
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, line + '\n');
    close(fd);
}

// The exit code of this start from the control folder; `fallback` without one.
long ExitOfThisStart(const char* folder, const char* program, long fallback) {
    const std::string base = std::string(folder) + '/' + FileName(program);
    const long start = std::strtol(ReadAll(base + ".count").c_str(), nullptr, 10);
    Rewrite(base + ".count", std::to_string(start + 1));
    const std::string codes = ReadAll(base + ".exits");
    long code = fallback;
    const char* at = codes.c_str();
    for (long i = 0; i <= start; ++i) {
        char* end = nullptr;
        const long value = std::strtol(at, &end, 10);
        if (end == at) break;
        code = value;
        at = end;
    }
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("CHILDPROBE_RECORD")) Record(path, argc, argv);
    const bool listing = argc == 2 && std::strcmp(argv[1], "--list-features") == 0;
    if (const char* path = std::getenv("CHILDPROBE_LOG"); path && !listing) Log(path, argc, argv);
    long exit_code = Number("CHILDPROBE_EXIT", 0);
    if (const char* folder = std::getenv("CHILDPROBE_EXITS"); folder && !listing) {
        exit_code = ExitOfThisStart(folder, argv[0], exit_code);
    }
    std::string own_features;
    if (const char* folder = std::getenv("CHILDPROBE_EXITS"); folder && listing) {
        own_features = ReadAll(std::string(folder) + '/' + FileName(argv[0]) + ".features");
    }
    if (listing && !own_features.empty()) {
        WriteAll(1, own_features);
    } else if (listing) {
        const char* features = std::getenv("CHILDPROBE_FEATURES");
        WriteAll(1, features ? features
                             : "widescreen_hud\tdisplay\t2\tWide HUD\tThe HUD at the sides.\n"
                               "infinite_lives\tcheats\t32\tInfinite lives\tNever lose a life.\n");
    }
    WriteAll(1, std::string(size_t(Number("CHILDPROBE_OUT", 0)), 'o'));
    WriteAll(2, std::string(size_t(Number("CHILDPROBE_ERR", 0)), 'e'));
    if (long ms = Number("CHILDPROBE_SLEEP_MS", 0); ms > 0) usleep(useconds_t(ms) * 1000);
    if (long sig = Number("CHILDPROBE_SIGNAL", 0); sig > 0) {
        signal(int(sig), SIG_DFL);
        raise(int(sig));
    }
    return int(exit_code);
}
