/*
 * Runs small system programs through launcher::run_program and compares exit codes and captured
 * output, then checks how launcher::command_line quotes arguments. The quoting cases only build
 * strings, so they start no process.
 */
#include "launcher/run_program.h"

#include <gtest/gtest.h>

namespace {

TEST(RunProgram, CollectsBothStreamsInOrderAndTheExitCode) {
    std::string output;
    int code = launcher::run_program("/bin/sh", {"-c", "printf one; printf two >&2; printf three; exit 7"}, &output);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(output, "onetwothree");
}

TEST(RunProgram, ArgumentsArriveUnchangedWithoutAShell) {
    std::string output;
    // Quotes, a variable, a backtick, a newline and a byte that is not UTF-8 would each change if
    // a shell or a text conversion came between.
    const std::string odd = "a \"b\" $HOME; `x` \\ \n\xff";
    ASSERT_EQ(launcher::run_program("/usr/bin/printf", {"%s|%s|%s", odd, "", "-n"}, &output), 0);
    EXPECT_EQ(output, odd + "||-n");
}

TEST(RunProgram, MissingProgramGivesMinusOneAndLeavesOutput) {
    std::string output = "kept";
    EXPECT_EQ(launcher::run_program("/no/such/program", {}, &output), -1);
    EXPECT_EQ(output, "kept");
}

TEST(RunProgram, StandardInputIsEmptyAndASignalIsReported) {
    std::string output;
    EXPECT_EQ(launcher::run_program("/bin/cat", {}, &output), 0);
    EXPECT_EQ(output, "");
    // The shell kills itself with signal 11, reported as 128 + 11 = 139. The null output pointer
    // means nothing is collected.
    EXPECT_EQ(launcher::run_program("/bin/sh", {"-c", "kill -SEGV $$"}, nullptr), 128 + 11);
}

TEST(RunProgram, CurlIsTheSystemOne) {
    EXPECT_EQ(launcher::curl_program(), std::filesystem::path("/usr/bin/curl"));
}

TEST(CommandLine, QuotesEveryElementAsWindowsProgramsReadThem) {
    // Backslashes are doubled only before a quote, the closing one included: two backslashes and a
    // quote become five and the quote, while the one in mid\dle stays single.
    struct Case {
        std::string argument;
        std::u16string quoted;
    } cases[] = {
        {"a\"b", u"\"a\\\"b\""},
        {"ends\\", u"\"ends\\\\\""},
        {"", u"\"\""},
        {"two\\\\\"q", u"\"two\\\\\\\\\\\"q\""},
        {"mid\\dle", u"\"mid\\dle\""},
        {"\xc3\xa9\xf0\x9f\x98\x80", u"\"\u00e9\U0001F600\""},
        {"bad\xff", u"\"bad\uFFFD\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launcher::command_line("p", {c.argument}), u"\"p\" " + c.quoted) << c.argument;
    }
    EXPECT_EQ(launcher::command_line("C:\\Program Files\\x.exe", {}), u"\"C:\\Program Files\\x.exe\"");
}

}  // namespace
