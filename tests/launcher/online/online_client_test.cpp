/*
 * Checks the launcher's online code from the bottom up. The first tests feed fixed strings to the
 * functions that write and read JSON, check codes and addresses, and label network interfaces. The
 * OnlineService tests then make real requests through curl to a fake lobby. Two logs serve as
 * evidence there: the lobby's shows which bodies arrived, and that of a curl wrapper shows which
 * arguments were on the command line. A secret should appear in the first and never in the second.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <thread>

#include "launcher/online.h"
#include "launcher/online/fake_lobby.h"
#include "launcher/online_text.h"
#include "launcher/run_program.h"

namespace {

namespace fs = std::filesystem;
using namespace launcher;
using namespace launcher::online_text;

// The process id keeps test binaries that run at the same time apart. Anything left under the same
// name is deleted first, so logs that are appended to start empty.
fs::path scratch(const std::string& name) {
    fs::path dir = fs::temp_directory_path() / ("online-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits up to two seconds for `text` to show in the lobby's log (leave and
// decline run on threads of their own).
bool logged(const morvane::test::FakeLobby& lobby, const std::string& text) {
    for (int i = 0; i < 200; ++i) {
        if (lobby.log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Bytes below 0x20 are dropped and not written as escapes, so a tab and a line feed simply vanish.
// Byte 0x7f and UTF-8 sequences pass unchanged. The case with a zero byte gives its length of 5,
// as the string would otherwise stop at that byte.
TEST(OnlineText, QuotedDropsControlBytesAndEscapesQuoteAndBackslash) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", "\"\""},
        {"a\tb\nc", "\"abc\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},
        {std::string("nul\0x", 5), "\"nulx\""},
        {"\x7f\x1f", "\"\x7f\""},
    };
    for (const Case& c : cases) EXPECT_EQ(Quoted(c.in), c.out) << c.in;
    EXPECT_EQ(QuotedList({}), "[]");
    EXPECT_EQ(QuotedList({"a"}), "[\"a\"]");
    EXPECT_EQ(QuotedList({"a", "b\"", ""}), "[\"a\",\"b\\\"\",\"\"]");
}

TEST(OnlineText, TextReadsOneStringMemberWithinItsBounds) {
    struct Case {
        std::string answer;
        // The end bounds the value as well as the search. In the case that ends at 9 the value
        // starts at offset 7, so only the bytes at 7 and 8 are read, giving "ab". An end beyond
        // the answer has to be held to the answer's length.
        size_t from, end;
        std::string key, out;
    } cases[] = {
        {R"({"id":"abc"})", 0, 100, "id", "abc"},
        {R"({"id":"a\"b","x":1})", 0, 100, "id", "a\"b"},
        {R"({"id":"a\u00e9\n"})", 0, 100, "id", "au00e9n"},
        {R"({"id" : "abc"})", 0, 100, "id", ""},
        {R"({"id":1})", 0, 100, "id", ""},
        {R"({"x":"1","id":"two"})", 0, 6, "id", ""},                // starts past the end
        {R"({"id":"abcdef"})", 0, 9, "id", "ab"},                   // cut at the end
        {R"({"id":"one"},{"id":"two"})", 5, 100, "id", "two"},      // from skips the first
        {"{\"id\":\"unterminated", 0, 1000, "id", "unterminated"},  // end beyond the answer
        {"{\"id\":\"ends\\", 0, 1000, "id", "ends\\"},              // lone backslash at the answer's end
        {"{\"id\":\"a\\", 0, 9, "id", "a\\"},                       // lone backslash at end
        {"{\"id\":\"a\\\"", 0, 1000, "id", "a\""},                  // escaped quote then the end
    };
    for (const Case& c : cases) EXPECT_EQ(Text(c.answer, c.from, c.end, c.key), c.out) << c.answer;
}

// A span holds the offset of the opening brace and that of the closing one: in the first case 6
// and 12, then 14 and 22. The brace inside the string "}" at offset 20 does not end the second
// object.
TEST(OnlineText, ObjectsSpanFlatObjectsAndNeverPassTheEnd) {
    using Spans = std::vector<std::pair<size_t, size_t>>;
    struct Case {
        std::string answer;
        // When the closing brace is missing, the second number is the answer's length: the text
        // that stops after x and a backslash is 14 bytes long, so its span is 6 to 14.
        Spans spans;
    } cases[] = {
        {R"({"p":[{"a":1},{"b":"}"}]})", {{6, 12}, {14, 22}}},
        {R"({"p":[]})", {}},
        {R"({"q":[{}]})", {}},
        {R"({"p" :[{}]})", {}},
        {R"({"p":[{"a":{"b":1},"c":2}]})", {{6, 17}}},  // no nesting: the inner brace ends it
        {"{\"p\":[{\"a\":\"x\\", {{6, 14}}},            // lone backslash at the very end
        {"{\"p\":[{\"a\\", {{6, 10}}},
        {"{\"p\":[{", {{6, 7}}},
        {"{\"p\":[{\"a\":\"\\\\\"},{}]", {{6, 15}, {17, 18}}},
        {R"({"p":[ x {"a":1} y ])", {{9, 15}}},
    };
    for (const Case& c : cases) {
        const Spans spans = Objects(c.answer, "p");
        EXPECT_EQ(spans, c.spans) << c.answer;
        // Equal is allowed because an unclosed object ends at the answer's length. Anything larger
        // would make callers read past the string.
        for (const auto& [first, last] : spans) EXPECT_LE(last, c.answer.size());
    }
}

// Eight entries go in and four come out. Those with an empty code, a leading dash, a blank or
// forty characters are dropped, as a code may later become a program argument. The others keep the
// order of the answer.
TEST(OnlineText, MatchesKeepsCheckedEntriesInOrder) {
    const std::string answer =
        R"({"matches":[{"game":"g1","title":"One","version":"0.1.0","code":"AB-12","name":"Ann","waiting":75},)"
        R"({"game":"g2","code":"","name":"no code"},)"
        R"({"game":"g2","code":"-rf","name":"dash"},)"
        R"({"game":"g2","code":" ","name":"blank"},)"
        R"({"game":"g2","code":"0123456789012345678901234567890123456789","name":"forty"},)"
        R"({"game":"g3","code":"Z","waiting": -3},)"
        R"({"game":"g4","code":"Y","waiting":99999999999},)"
        R"({"game":"g5","code":"X"}]})";
    const std::vector<OpenMatch> list = Matches(answer);
    // Fatal on purpose: the lines below index the list up to 3.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].game, "g1");
    EXPECT_EQ(list[0].title, "One");
    EXPECT_EQ(list[0].version, "0.1.0");
    EXPECT_EQ(list[0].code, "AB-12");
    EXPECT_EQ(list[0].name, "Ann");
    EXPECT_EQ(list[0].waiting, 75);
    // The number is found although a space stands before it, and a negative value is kept.
    EXPECT_EQ(list[1].waiting, -3);
    // 99999999999 does not fit into 32 bits, so it is held at the largest value and does not wrap.
    EXPECT_EQ(list[2].waiting, INT32_MAX);
    EXPECT_EQ(list[3].code, "X");
    // A missing number reads as 0.
    EXPECT_EQ(list[3].waiting, 0);
}

// The whole body is compared, so the order of the members is fixed as well. The name loses its
// line feed and has its quote escaped, as in the Quoted() cases.
TEST(OnlineText, CheckInBodies) {
    RoomCheckIn c;
    c.secret = "s";
    c.name = "A\"nn\n";
    c.games = {"g1", "g2"};
    c.protocol = -1;
    c.version = "0.1.0";
    c.invitable = false;
    // The lobby member is left out altogether while the flag is false. The second body below has
    // it as true.
    EXPECT_EQ(check_in_body(c), R"({"secret":"s","name":"A\"nn","games":["g1","g2"],"protocol":-1,"version":"0.1.0",)"
                                R"("invitable":false,"blocked":[]})");
    c.games.clear();
    c.protocol = 3;
    c.invitable = true;
    c.blocked = {"p2"};
    c.lobby = true;
    EXPECT_EQ(check_in_body(c), R"({"secret":"s","name":"A\"nn","games":[],"protocol":3,"version":"0.1.0",)"
                                R"("invitable":true,"blocked":["p2"],"lobby":true})");
}

// Covers which answers count as a room at all, and which players and invitations survive the
// checks.
TEST(OnlineText, RoomAnswers) {
    Room r = read_room(R"({"id":"me","players":[]})");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.id, "me");
    EXPECT_TRUE(r.players.empty());
    EXPECT_TRUE(r.invitations.empty());
    EXPECT_FALSE(r.has_matches);

    // An id alone is not enough: without a player list the answer is not a room.
    EXPECT_FALSE(read_room(R"({"id":"me"})").ok);
    // The search does not follow nesting, so the first id in the text is taken even from inside
    // another object.
    EXPECT_EQ(read_room(R"({"x":{"id":"first"},"players":{}})").id, "first");
    EXPECT_EQ(read_room(R"({"id":"-me","players":[]})").id, "");  // would read as an option

    // The second player has no id and is dropped; the third has no games and stays with an empty
    // list. Of the invitations, the second lacks a code and the third has a comma in its sender's
    // id, so one of three is left.
    r = read_room(R"({"id":"me","players":[{"id":"p1","name":"Bo","games":["g1","","g\"2"]},{"name":"no id"},)"
                  R"({"id":"p3","name":"Cy"}],"invitations":[{"code":"C1","from":"p1","name":"Bo","game":"g1",)"
                  R"("title":"One","version":"0.1.0"},{"from":"p1"},{"code":"C2","from":"a,b"}],"matches":[]})");
    // The list is present but empty. The flag tells that apart from an answer that has no match
    // list, as in the first answer of this test.
    EXPECT_TRUE(r.has_matches);
    ASSERT_EQ(r.players.size(), 2u);
    EXPECT_EQ(r.players[0].name, "Bo");
    EXPECT_EQ(r.players[0].games, (std::vector<std::string>{"g1", "", "g\"2"}));
    EXPECT_EQ(r.players[1].id, "p3");
    EXPECT_TRUE(r.players[1].games.empty());
    ASSERT_EQ(r.invitations.size(), 1u);
    EXPECT_EQ(r.invitations[0].code, "C1");
    EXPECT_EQ(r.invitations[0].title, "One");
    EXPECT_EQ(r.invitations[0].version, "0.1.0");
}

// An answer may be as long as the service likes, so the number of entries kept and the length of a
// name are limited while reading.
TEST(OnlineText, ListsAndTextsAreCapped) {
    std::string answer = R"({"id":"me","players":[)";
    // The comma goes before each entry except the first, which keeps the list well-formed.
    for (int i = 0; i < 10000; ++i) answer += (i ? "," : "") + std::string(R"({"id":"p)") + std::to_string(i) + "\"}";
    answer += R"(],"invitations":[)";
    for (int i = 0; i < 300; ++i) answer += (i ? "," : "") + std::string(R"({"code":"c","from":"f"})");
    answer += R"(],"matches":[)";
    for (int i = 0; i < 300; ++i) answer += (i ? "," : "") + std::string(R"({"code":"c"})");
    answer += "]}";
    const Room r = read_room(answer);
    EXPECT_EQ(r.players.size(), kMaxPlayers);
    EXPECT_EQ(r.invitations.size(), kMaxInvitations);
    EXPECT_EQ(r.matches.size(), kMaxMatches);

    // A name of 200 bytes keeps 128; a two-byte character across the cut goes whole.
    const std::string name = std::string(127, 'n') + "\xc3\xa9" + std::string(71, 'n');
    const Room named = read_room(R"({"players":[{"id":"p","name":")" + name + "\"}]}");
    ASSERT_EQ(named.players.size(), 1u);
    // The 127 plain bytes and the two of the next character make 129, one too many. Keeping 128
    // would leave half a character, so the name ends at 127.
    EXPECT_EQ(named.players[0].name, std::string(127, 'n'));
}

// The output is the answer's body, a line feed and the HTTP status. The last line feed is the
// divider, as a body may contain some itself: in "a\nb\n99999999999999" the status is what follows
// the second one, held at the largest 32-bit value. Without a line feed the status is 0.
TEST(OnlineText, LookupOutputs) {
    struct Case {
        std::string output;
        int status;
        std::string game, error;
    } cases[] = {
        {"{\"game\":\"g1\",\"title\":\"T\",\"version\":\"0.1.0\"}\n200", 200, "g1", ""},
        {"{\"error\":\"unknown code\"}\n404", 404, "", "unknown code"},
        {"\n404", 404, "", ""},
        {"{\"error\":\"full\"}\n409", 409, "", "full"},
        {"no line feed", 0, "", ""},
        {"a\nb\n99999999999999", INT32_MAX, "", ""},
    };
    for (const Case& c : cases) {
        const CodeLookup l = read_lookup(c.output);
        EXPECT_EQ(l.status, c.status) << c.output;
        EXPECT_EQ(l.game, c.game) << c.output;
        EXPECT_EQ(l.error, c.error) << c.output;
    }
}

// Accepted are 1 to 31 ASCII letters, digits and dashes, with no dash in front, since such a code
// would be read as an option. The cases with 31 and 32 characters mark the limit.
TEST(OnlineChecks, CodesThatMayBecomeArguments) {
    struct Case {
        std::string code;
        bool ok;
    } cases[] = {
        {"A", true},
        {"ab-12", true},
        {"0", true},
        {std::string(31, 'x'), true},
        {"", false},
        {"-rf", false},
        {std::string(32, 'x'), false},
        {"a b", false},
        {"a\nb", false},
        {"a_b", false},
        {"a,b", false},
        {"\xc3\xa9", false},
        {" a", false},
        {"a.b", false},
    };
    for (const Case& c : cases) EXPECT_EQ(valid_code(c.code), c.ok) << c.code;
}

TEST(OnlineChecks, TypedCodesAndAddresses) {
    struct Case {
        std::string typed, code, target;
    } cases[] = {
        {"AB-12", "AB-12", "AB-12"},
        {" ab.12 ", "ab12", "ab.12"},
        {"\t10.0.0.2:7070 \t", "100027070", "10.0.0.2:7070"},
        {"-rf", "-rf", ""},
        {"  -x", "-x", ""},
        {" \t ", "", ""},
        {"", "", ""},
        {"a b", "ab", "a b"},
        {"\xc3\xa9-1", "-1", "\xc3\xa9-1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cleaned_code(c.typed), c.code) << c.typed;
        // With a dash in front the target is empty, even when blanks came before it. The cleaned
        // code keeps its dash, so it still needs valid_code() before it is used as an argument.
        EXPECT_EQ(join_target(c.typed), c.target) << c.typed;
    }
}

// Whole minutes, rounded down: 119 seconds are 1 minute and 179 are 2. Below 60, negative values
// included, no time is shown, and an hour stays at 60 min.
TEST(OnlineChecks, WaitingTexts) {
    struct Case {
        int32_t seconds;
        std::string text;
    } cases[] = {
        {-5, "waiting for a player"}, {0, "waiting for a player"}, {59, "waiting for a player"}, {60, "waiting 1 min"},
        {119, "waiting 1 min"},       {179, "waiting 2 min"},      {3600, "waiting 60 min"},
    };
    for (const Case& c : cases) EXPECT_EQ(waiting_text(c.seconds, false), c.text) << c.seconds;
    // The second argument asks for a capital letter at the start.
    EXPECT_EQ(waiting_text(59, true), "Waiting for a player");
    EXPECT_EQ(waiting_text(179, true), "Waiting 2 min");
}

TEST(OnlineChecks, ServiceAddresses) {
    struct Case {
        std::string url;
        bool ok;
    } cases[] = {
        {"https://lobby.example/room", true},
        {"http://127.0.0.1:8080/room", true},
        {"http://127.0.0.1/room", true},
        {"http://127.0.0.1", true},
        {"http://lobby.example/room", false},
        {"http://127.0.0.1.evil.example/room", false},
        {"http://127.0.0.1:80@evil.example/", false},
        {"https://a.example/x y", false},
        {"https://a.example/\"", false},
        {"file:///etc/passwd", false},
        {"ftp://127.0.0.1/", false},
        {"https://", false},
        {"", false},
        {"HTTPS://a.example/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(service_url_allowed(c.url), c.ok) << c.url;
}

uint32_t ip(int a, int b, int c, int d) {
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

// Nine of the nineteen interfaces are dropped: loopback, the five that belong to containers or
// virtual machines, the link-local 169.254 address, the zero address and the repeated one.
TEST(LocalAddresses, LabelsFiltersAndOrder) {
    const std::vector<Ipv4Interface> interfaces = {
        {"lo", ip(127, 0, 0, 1)},
        {"tun0", ip(100, 72, 1, 2)},
        {"utun3", ip(100, 72, 1, 3)},
        {"eth0", ip(203, 0, 113, 5)},
        {"tailscale0", ip(100, 100, 1, 1)},
        {"docker0", ip(172, 17, 0, 1)},
        {"veth1", ip(10, 1, 1, 1)},
        {"virbr0", ip(192, 168, 122, 1)},
        {"VirtualBox Host-Only", ip(192, 168, 56, 1)},
        {"Hyper-V Switch", ip(192, 168, 57, 1)},
        {"wlan0", ip(192, 168, 1, 20)},
        {"eth1", ip(169, 254, 3, 3)},
        {"eth2", 0},
        {"eth3", ip(100, 128, 0, 1)},
        {"eth4", ip(172, 32, 0, 1)},
        {"eth5", ip(172, 31, 255, 1)},
        {"eth6", ip(10, 0, 0, 9)},
        {"wg0", ip(192, 168, 1, 20)},  // the same address again: the first keeps it
        {"Tailscale Tunnel", ip(100, 64, 0, 1)},
    };
    const std::vector<LocalAddress> want = {
        {"192.168.1.20", "home network"},
        {"172.31.255.1", "home network"},
        {"10.0.0.9", "home network"},
        {"100.72.1.3", "Tailscale"},
        {"100.100.1.1", "Tailscale"},
        {"100.64.0.1", "Tailscale"},
        {"100.72.1.2", "VPN"},
        {"203.0.113.5", ""},
        {"100.128.0.1", ""},
        {"172.32.0.1", ""},
    };
    const std::vector<LocalAddress> got = label_addresses(interfaces);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].address, want[i].address) << i;
        EXPECT_EQ(got[i].label, want[i].label) << got[i].address;
    }
}

// The addresses of the machine running the test are unknown, so this compares the two functions
// with each other. A machine without a network passes with an empty list.
TEST(LocalAddresses, HereEachBelongsToAnInterfaceAndNoneIsLoopback) {
    std::set<std::string> mine;
    for (const Ipv4Interface& i : ipv4_interfaces()) {
        const uint32_t a = i.address;
        mine.insert(std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                    std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255));
    }
    for (const LocalAddress& l : local_addresses()) {
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_NE(l.address.rfind("127.", 0), 0u) << l.address;
        EXPECT_TRUE(mine.count(l.address)) << l.address;
    }
}

// Distinct values are checked by the size of a set: a repeated secret would leave fewer than 64
// entries.
TEST(RoomSecret, ThirtyTwoHexDigitsAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        const std::string s = new_room_secret();
        ASSERT_EQ(s.size(), 32u);
        EXPECT_EQ(s.find_first_not_of("0123456789abcdef"), std::string::npos) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(RunProgramStdout, InputArrivesOnlyStandardOutputIsKeptAndLongOutputStops) {
    std::string out;
    // cat sends the input back, which shows that it arrived and was closed, or cat would never
    // end. The text on standard error must not be in the result, and the exit code 3 is passed on.
    EXPECT_EQ(run_program_stdout("/bin/sh", {"-c", "cat; echo err >&2; exit 3"}, "body \"x\"\n", out, 1024), 3);
    EXPECT_EQ(out, "body \"x\"\n");
    // This loop never ends by itself, so returning at all shows that reading stops at the limit.
    // The output is then emptied and not handed over cut short.
    EXPECT_EQ(run_program_stdout("/bin/sh", {"-c", "while :; do echo yyyyyyyyyyyyyyyy; done"}, "", out, 100000),
              kOutputTooLarge);
    EXPECT_EQ(out, "");
    out = "kept";
    // A program that cannot be started gives -1.
    EXPECT_EQ(run_program_stdout("/no/such/program", {}, "", out, 10), -1);
}

// A lobby service and a curl that records its arguments before it runs.
class OnlineService : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
        lobby_ = std::make_unique<morvane::test::FakeLobby>(dir_ / "lobby");
        ASSERT_TRUE(lobby_->running());
        argv_log_ = dir_ / "argv.log";
        const fs::path wrapper = dir_ / "curl";
        // Writes each argument on a line of its own and then becomes the real curl through exec,
        // so standard input, output and the exit code are those of a plain call. The log is
        // appended to, so it holds all calls of one test.
        std::ofstream(wrapper) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << argv_log_.string()
                               << "'; done\nexec /usr/bin/curl \"$@\"\n";
        // Without the execute permission the wrapper could not be started as a program.
        fs::permissions(wrapper, fs::perms::owner_all);
        set_online_curl(wrapper);
    }
    void TearDown() override {
        // The path is kept outside the fixture, so it must be taken back before the folder with
        // the wrapper is deleted, or a later test would try to run a file that is gone.
        set_online_curl({});
        // The lobby goes before its folder does, as its log lies in there.
        lobby_.reset();
        fs::remove_all(dir_);
    }
    std::string argv() const { return read_file(argv_log_); }

    fs::path dir_, argv_log_;
    std::unique_ptr<morvane::test::FakeLobby> lobby_;
};

// Follows two launchers through one lobby: check in, see each other, read the matches, leave and
// decline. Both logs are searched for the secrets on the way.
TEST_F(OnlineService, CheckInsSeeEachOtherAndTheSecretStaysOffTheCommandLine) {
    RoomCheckIn a;
    a.secret = new_room_secret();
    a.name = "Ann";
    a.games = {"g1"};
    a.protocol = 2;
    a.version = "0.1.0";
    // Copied with the same games and version; its own secret makes it a second launcher.
    RoomCheckIn b = a;
    b.secret = new_room_secret();
    b.name = "Bo";
    b.lobby = true;
    const Room first = room_check_in(lobby_->url("/room"), a);
    ASSERT_TRUE(first.ok);
    EXPECT_FALSE(first.id.empty());
    // Added after the first check-in and before the second, which asks for the matches through its
    // lobby flag.
    ASSERT_TRUE(lobby_->control(R"({"match":{"game":"g1","title":"One","code":"M-1","name":"Ann","waiting":61}})"));
    const Room second = room_check_in(lobby_->url("/room"), b);
    ASSERT_TRUE(second.ok);
    ASSERT_EQ(second.players.size(), 1u);
    EXPECT_EQ(second.players[0].name, "Ann");
    EXPECT_EQ(second.players[0].id, first.id);
    EXPECT_EQ(second.players[0].games, std::vector<std::string>{"g1"});
    EXPECT_TRUE(second.has_matches);
    ASSERT_EQ(second.matches.size(), 1u);
    EXPECT_EQ(second.matches[0].waiting, 61);

    EXPECT_NE(lobby_->log().find(a.secret), std::string::npos);  // the body reached the service
    const std::string args = argv();
    EXPECT_EQ(args.find(a.secret), std::string::npos);
    EXPECT_EQ(args.find(b.secret), std::string::npos);
    EXPECT_EQ(args.rfind("--disable\n", 0), 0u);  // curl's own config is never read
    // The body is handed over on standard input, which is why the secret is missing from the
    // arguments.
    EXPECT_NE(args.find("--data-binary\n@-\n"), std::string::npos);
    // The equals sign tells curl to allow this protocol and no other, here http because the
    // lobby's address uses it.
    EXPECT_NE(args.find("--proto\n=http\n"), std::string::npos);

    std::vector<OpenMatch> matches;
    ASSERT_TRUE(fetch_lobby(lobby_->url("/lobby"), matches));
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].code, "M-1");

    room_leave(lobby_->url("/room"), a.secret);
    // The request runs on a thread of its own, so the log is polled and not read once.
    EXPECT_TRUE(logged(*lobby_, "POST /room/leave {\"secret\":\"" + a.secret + "\"}"));
    room_decline(lobby_->url("/room"), b.secret, "C-9");
    EXPECT_TRUE(logged(*lobby_, "POST /room/decline {\"secret\":\"" + b.secret + "\",\"code\":\"C-9\"}"));
    // The wrapper's log is read again, as it has grown by the later requests since the first look.
    EXPECT_EQ(argv().find(a.secret), std::string::npos);
}

TEST_F(OnlineService, CodeLookupStatuses) {
    // Prepares the two codes that the lobby should know; NOPE is left out so that its lookup
    // fails.
    ASSERT_TRUE(lobby_->control(R"({"match":{"game":"g1","title":"One","version":"0.1.0","code":"OK1","name":"A"}})"));
    ASSERT_TRUE(lobby_->control(R"({"lookup":{"code":"FULL","status":409,"error":"That match is full."}})"));
    struct Case {
        std::string code;
        int status;
        std::string game, error;
    } cases[] = {
        {"OK1", 200, "g1", ""},
        {"NOPE", 404, "", "unknown code"},
        {"FULL", 409, "", "That match is full."},
    };
    for (const Case& c : cases) {
        const CodeLookup l = lookup_code(lobby_->url("/code/") + c.code);
        EXPECT_EQ(l.status, c.status) << c.code;
        EXPECT_EQ(l.game, c.game) << c.code;
        EXPECT_EQ(l.error, c.error) << c.code;
    }
    // Status 0 means that no HTTP answer was had, whether the connection failed or the address was
    // refused.
    EXPECT_EQ(lookup_code("http://127.0.0.1:1/code/X").status, 0);      // nobody listens there
    EXPECT_EQ(lookup_code("http://example.invalid/code/X").status, 0);  // refused before curl
}

// Sends broken or oversized answers through the whole path, from curl to the parsed room.
// Depending on the answer, the room either fails or comes back with the bad entries left out.
TEST_F(OnlineService, HostileAnswers) {
    std::string many_players;
    // The quotes carry backslashes because this list is placed inside a JSON string of the control
    // message, not straight into the answer.
    for (int i = 0; i < 10000; ++i)
        many_players += (i ? "," : "") + std::string(R"({\"id\":\"p)") + std::to_string(i) + R"(\"})";
    // The cases share one lobby and run in this order, so the fourth sets the mode to empty again
    // next to its own answer. Of its four ids "-x", a blank and forty letters fail the check and
    // "ok" stays; of its three codes just "good" does.
    struct Case {
        const char* what;
        std::string control;
        bool room_ok;
        size_t players, matches;
    } cases[] = {
        {"huge", R"({"mode":"huge"})", false, 0, 0},
        {"not JSON", R"({"mode":"notjson"})", true, 0, 0},
        {"spaces around colons", R"({"mode":"spaces"})", true, 0, 0},
        {"bad codes and ids",
         R"({"mode":"","raw":{"/room":"{\"id\":\"me\",\"players\":[{\"id\":\"-x\"},{\"id\":\" \"},{\"id\":\")" +
             std::string(40, 'a') +
             R"(\"},{\"id\":\"ok\"}],\"matches\":[{\"code\":\"-rf\"},{\"code\":\"\"},{\"code\":\"good\"}]}"}})",
         true, 1, 1},
        {"ten thousand players", R"({"raw":{"/room":"{\"players\":[)" + many_players + R"(]}"}})", true, kMaxPlayers,
         0},
    };
    RoomCheckIn c;
    c.secret = new_room_secret();
    c.lobby = true;
    for (const Case& k : cases) {
        ASSERT_TRUE(lobby_->control(k.control)) << k.what;
        const Room r = room_check_in(lobby_->url("/room"), c);
        EXPECT_EQ(r.ok, k.room_ok) << k.what;
        EXPECT_EQ(r.players.size(), k.players) << k.what;
        EXPECT_EQ(r.matches.size(), k.matches) << k.what;
        // Ids go into program arguments when a player is invited, so whatever came through has to
        // pass the same check as a code.
        for (const RoomPlayer& p : r.players) EXPECT_TRUE(valid_code(p.id)) << k.what;
    }
}

TEST_F(OnlineService, ASlowServiceCountsAsUnreachable) {
    ASSERT_TRUE(lobby_->control(R"({"mode":"slow","match":{"code":"M"}})"));
    RoomCheckIn c;
    c.secret = new_room_secret();
    // Filled beforehand to show that a failed fetch leaves the caller's list as it was.
    std::vector<OpenMatch> matches(1);
    matches[0].code = "kept";
    const auto start = std::chrono::steady_clock::now();
    // Runs beside the lobby request, so the two waits overlap and do not add up. The async policy
    // makes sure of a thread; a deferred call would start only at get().
    auto room = std::async(std::launch::async, [&] { return room_check_in(lobby_->url("/room"), c); });
    EXPECT_FALSE(fetch_lobby(lobby_->url("/lobby"), matches));
    EXPECT_FALSE(room.get().ok);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].code, "kept");
    // At least seven seconds have passed, so the calls gave up after waiting and were not turned
    // away at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(7));
}

}  // namespace
