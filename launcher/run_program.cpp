/*
 * Runs child programs and collects what they write, and separately builds a quoted UTF-16 command
 * line. Both runners keep the same order: make the pipe, spawn, close the parent's copy of the
 * write end, read, then wait for the exit code. One keeps all it reads; the other also feeds
 * input, takes standard output alone and enforces a size limit. A failed setup or spawn gives -1.
 */
#include "launcher/run_program.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "launcher/child.h"

namespace launcher {

namespace {

// UTF-8 to UTF-16; a malformed sequence becomes U+FFFD, as the system's
// converter does.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    size_t i = 0;
    const size_t n = text.size();
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    while (i < n) {
        unsigned c = byte(i);
        unsigned code = 0xFFFD;
        size_t length = 1;
        // On failure U+FFFD and length 1 stay in place, so decoding resumes at the very next byte.
        // The minimum refuses overlong forms: C0 80 gives 0, below 0x80, and ends as two U+FFFD.
        auto follow = [&](size_t count, unsigned first, unsigned min) {
            unsigned value = first;
            for (size_t k = 1; k <= count; ++k) {
                if (i + k >= n || (byte(i + k) & 0xC0) != 0x80) return;
                value = (value << 6) | (byte(i + k) & 0x3F);
            }
            if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return;
            code = value;
            length = count + 1;
        };
        if (c < 0x80) {
            code = c;
        } else if ((c & 0xE0) == 0xC0) {
            follow(1, c & 0x1F, 0x80);
        } else if ((c & 0xF0) == 0xE0) {
            follow(2, c & 0x0F, 0x800);
        } else if ((c & 0xF8) == 0xF0) {
            follow(3, c & 0x07, 0x10000);
        }
        if (code >= 0x10000) {
            // U+1F600 leaves 0xF600 here, giving the surrogate pair D83D DE00.
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
        i += length;
    }
    return out;
}

// Backslashes are held back until the next character shows whether they need doubling: only those
// before a quote do. So a\"b becomes "a\\\"b", and trailing ones are doubled to keep the closing
// quote from being escaped.
void quoted(const std::u16string& element, std::u16string& line) {
    line.push_back(u'"');
    size_t backslashes = 0;
    for (char16_t c : element) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') backslashes = 2 * backslashes + 1;
        line.append(backslashes, u'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(2 * backslashes, u'\\');
    line.push_back(u'"');
}

}  // namespace

int run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments, std::string* output) {
    int fds[2];
    if (!child::make_pipe(fds)) return -1;
    int read_end = fds[0], write_end = fds[1];
    int error = 0;
    pid_t pid = child::spawn(program, arguments, {}, {write_end, write_end, true}, error);
    // While the parent holds this end open, reading would never reach the end of the pipe.
    child::close_fd(write_end);
    if (pid < 0) {
        child::close_fd(read_end);
        return -1;
    }
    std::string text;
    child::read_all(read_end, text, 16384);
    child::close_fd(read_end);
    // Waiting comes after reading, since a child blocked on a full pipe would never exit.
    int code = child::wait_for(pid);
    if (output) *output = std::move(text);
    return code;
}

int run_program_stdout(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::string& input, std::string& output, size_t limit) {
    output.clear();
    // The input goes into an anonymous memory file that the child reads as its
    // standard input: no pipe to feed while reading, no SIGPIPE, nothing on disk.
    int in = ::memfd_create("input", MFD_CLOEXEC);
    if (in < 0) return -1;
    // A write may take only part of the data. The child shares this file's offset, hence the
    // rewind after the loop.
    for (size_t done = 0; done < input.size();) {
        const ssize_t n = ::write(in, input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            child::close_fd(in);
            return -1;
        }
        done += size_t(n);
    }
    ::lseek(in, 0, SEEK_SET);
    int fds[2];
    if (!child::make_pipe(fds)) {
        child::close_fd(in);
        return -1;
    }
    int read_end = fds[0], write_end = fds[1];
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    int error = 0;
    child::Streams streams;
    streams.in = in;
    streams.out = write_end;
    streams.err = null_fd;
    const pid_t pid = child::spawn(program, arguments, {}, streams, error);
    child::close_fd(write_end);
    child::close_fd(null_fd);
    child::close_fd(in);
    if (pid < 0) {
        child::close_fd(read_end);
        return -1;
    }
    bool too_large = false;
    char block[16384];
    for (;;) {
        const ssize_t got = ::read(read_end, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        // Checked before appending, so the output never exceeds the limit: with 90 of 100 bytes
        // held, 10 more fit and 11 kill the child, which is still waited for below.
        if (output.size() + size_t(got) > limit) {
            too_large = true;
            ::kill(pid, SIGKILL);
            break;
        }
        output.append(block, size_t(got));
    }
    child::close_fd(read_end);
    const int code = child::wait_for(pid);
    if (too_large) {
        // A cut-off answer is dropped whole, and the returned value replaces the killed child's
        // own code.
        output.clear();
        return kOutputTooLarge;
    }
    return code;
}

std::filesystem::path curl_program() {
    return "/usr/bin/curl";
}

// Every element is quoted, so an empty argument survives as a pair of quotes.
std::u16string command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::u16string line;
    quoted(utf16(program.string()), line);
    for (const std::string& argument : arguments) {
        line.push_back(u' ');
        quoted(utf16(argument), line);
    }
    return line;
}

}  // namespace launcher
