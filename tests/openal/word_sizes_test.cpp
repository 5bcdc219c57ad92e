// SPDX-License-Identifier: MIT
// 32-bit and 64-bit programs under tavro-openal-run as it is installed:
// in a prefix of the test's own (bin/, and the library under
// lib/x86_64-linux-gnu/ and lib/i386-linux-gnu/), each process loads the
// copy of its own word size through the loader's $LIB. qemu-i386 runs the
// 32-bit programs: it stands in for a kernel with 32-bit support, and is
// itself a 64-bit launcher that never uses OpenAL.
#include "link/listener_probe.h"
#include "tests/openal/openal_fixture.h"
#include "tests/support/another_user.h"
#include "tests/support/case_name.h"
#include "tests/support/recording.h"

#include <gnu/libc-version.h>
#include <sys/mount.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

namespace {

using namespace std::chrono_literals;

const std::string I386_BUILD = TAVRO_I386_BUILD;

bool have_qemu()
{
    for (const char* folder : {"/usr/bin", "/usr/local/bin"}) {
        if (::access((std::string(folder) + "/qemu-i386").c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

class WordSizes : public OpenALGainTest {
protected:
    void SetUp() override
    {
        OpenALGainTest::SetUp();
        const auto bin = prefix() / "bin";
        std::filesystem::create_directories(bin);
        std::filesystem::copy_file(TAVRO_OPENAL_RUN, run());
        library_in("lib/" TAVRO_MULTIARCH, TAVRO_GAIN_LIBRARY);
        if (!I386_BUILD.empty())
            library_in("lib/i386-linux-gnu", I386_BUILD + "/libtavro-openal-gain.so");
    }

    void library_in(const std::string& libdir, const std::string& library)
    {
        const auto at = prefix() / libdir / "tavro-volume";
        std::filesystem::create_directories(at);
        std::filesystem::create_symlink(library, at / "libtavro-openal-gain.so");
    }

    // A 32-bit game under qemu-i386 at the stored 25 %, the library's
    // debug lines on, until the library holds the port.
    void start_32_bit_game_at_a_quarter(const RecordedGame& game)
    {
        extra_env.push_back(game.openal_config());
        extra_env.push_back("TAVRO_GAIN_DEBUG=1");
        store_level("25.0");
        const std::string player = I386_BUILD + "/tests/openal/openal_player";
        ASSERT_NO_FATAL_FAILURE(start({run(), "qemu-i386", player}, {"dlsym", "one", game.go_file()}));
        ASSERT_TRUE(wait_until([&] { return said().find(":10787\n") != std::string::npos; },
                               std::chrono::seconds(60)))
            << said();
    }

    std::filesystem::path prefix() const { return folder.path() / "usr"; }
    std::string run() const { return (prefix() / "bin/tavro-openal-run").string(); }
};

TEST_F(WordSizes, InstalledRunPreloadsThroughTheLoadersLib)
{
    test_process::Options options;
    options.env = {"ASAN_OPTIONS=verify_asan_link_order=0"};
    options.output_path = output().string();
    host = test_process::spawn({run(), TAVRO_OPENAL_HOST, "preload"}, options);
    ASSERT_GT(host, 0);
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(said(), prefix().string() + "/$LIB/tavro-volume/libtavro-openal-gain.so\n");
}

// Each row's game plays tracks of a square wave at half of full scale: at
// the stored 25 % from its first 10 ms, then at 1.0 once that is sent. The
// 32-bit game reaches OpenAL through dlsym, the 32-bit library's own entry.
// A game that brings its own older C++ runtime puts it first on
// LD_LIBRARY_PATH, for the runner too (a launcher sets it before), and its
// own OpenAL beside it, as such a game ships one.
struct WordSizeRow {
    const char* name;
    std::vector<std::string> command;  // after tavro-openal-run; I386/ is the 32-bit build
    const char* how;                   // how the game reaches OpenAL (openal_player)
    const char* own_runtime = "";      // LD_LIBRARY_PATH; I386/ is the 32-bit build
};

class WordSizeGames : public WordSizes, public testing::WithParamInterface<WordSizeRow> {};

TEST_P(WordSizeGames, EachLoadsItsOwnCopyAndObeys)
{
    if (I386_BUILD.empty() || !have_qemu())
        GTEST_SKIP() << "no 32-bit build of the library (TAVRO_I386_BUILD) or no qemu-i386";
    const RecordedGame game(folder.path(), "game");
    const auto in_build = [](std::string word) {
        if (word.rfind("I386/", 0) == 0)
            return I386_BUILD + "/tests/openal/" + word.substr(5);
        if (word.rfind("OWN/", 0) == 0)
            return std::string(TAVRO_OPENAL_TESTS) + "/" + word.substr(4);
        return word == "PLAYER" ? std::string(TAVRO_OPENAL_PLAYER) : word;
    };
    extra_env.push_back(game.openal_config());
    if (*GetParam().own_runtime)
        extra_env.push_back("LD_LIBRARY_PATH=" + in_build(GetParam().own_runtime));
    store_level("25.0");
    std::vector<std::string> command{run()};
    for (const std::string& word : GetParam().command)
        command.push_back(in_build(word));
    ASSERT_NO_FATAL_FAILURE(start(command, {GetParam().how, "one", game.go_file()}));
    ASSERT_TRUE(wait_until([] { return tavro::udp_port_in_use(tavro::HOST, tavro::PORT); }, 60s))
        << said();
    tavro::send_datagram(sender, "1.0000", tavro::HOST, tavro::PORT);
    EXPECT_TRUE(wait_until([&] { return game.tracks_at(1.0) >= 1; }, 60s)) << "never at 1.0";
    game.end();
    EXPECT_EQ(ended(), 0);
    const auto levels = game.levels();
    ASSERT_FALSE(levels.empty());
    EXPECT_NEAR(levels.front(), 0.25 * RecordedGame::FULL, 0.02 * RecordedGame::FULL)
        << "the stored level from the start";
    EXPECT_EQ(game.tracks_at(0.25) + game.tracks_at(1.0), static_cast<long>(levels.size()));
    EXPECT_EQ(said().find("ld.so"), std::string::npos) << "no loader error: " << said();
    EXPECT_EQ(said().find("tavro-openal-gain"), std::string::npos) << said();
}

INSTANTIATE_TEST_SUITE_P(
    , WordSizeGames,
    testing::Values(WordSizeRow{"A32BitGameFromA64BitLauncher",
                                {"qemu-i386", "I386/openal_player"}, "dlsym"},
                    WordSizeRow{"A64BitGameFromA32BitLauncher",
                                {"qemu-i386", "I386/openal_launcher", "PLAYER"}, "linked"},
                    // qemu-i386 needs the machine's own 64-bit runtime: only
                    // the 32-bit game's is on the path, as on a machine
                    // that runs it without qemu.
                    WordSizeRow{"A64BitGameWithItsOwnOldRuntime",
                                {"OWN/openal_player_own_runtime"}, "linked", "OWN/own-runtime"},
                    WordSizeRow{"A32BitGameWithItsOwnOldRuntime",
                                {"qemu-i386", "I386/openal_player_own_runtime"}, "dlsym",
                                "I386/own-runtime"}),
    CaseName());

// A 32-bit game at the stored 25 %: another user's program (uid 65534)
// sends it 0.0000 from a socket it keeps open, and from one it closes at
// once. Neither is taken: every track plays at 0.25 until this user's own
// 1.0000 comes.
TEST_F(WordSizes, A32BitGameTakesNoGainFromAnotherUser)
{
    if (I386_BUILD.empty() || !have_qemu())
        GTEST_SKIP() << "no 32-bit build of the library (TAVRO_I386_BUILD) or no qemu-i386";
    if (const std::string why = another_user::unavailable(); !why.empty())
        GTEST_SKIP() << why;
    const RecordedGame game(folder.path(), "game");
    ASSERT_NO_FATAL_FAILURE(start_32_bit_game_at_a_quarter(game));
    std::size_t drops = 0;
    for (const another_user::Then then :
         {another_user::Then::keeps_it_open, another_user::Then::closes_it_at_once}) {
        const another_user::Sender other("0.0000", then);
        ASSERT_TRUE(other.sent());
        ++drops;
        // Today's drop, or the game muted.
        EXPECT_TRUE(wait_until(
            [&] {
                const std::string text = said();
                std::size_t seen = 0;
                for (auto at = text.find("dropped a datagram"); at != std::string::npos;
                     at = text.find("dropped a datagram", at + 1))
                    ++seen;
                return seen >= drops || game.tracks_at(0.0) >= 1;
            },
            60s))
            << said();
    }
    tavro::send_datagram(sender, "1.0000", tavro::HOST, tavro::PORT);
    EXPECT_TRUE(wait_until([&] { return game.tracks_at(1.0) >= 1; }, 60s)) << "never at 1.0";
    game.end();
    EXPECT_EQ(ended(), 0);
    EXPECT_EQ(game.tracks_at(0.0), 0) << game.seen();
    EXPECT_EQ(game.tracks_at(0.25) + game.tracks_at(1.0), static_cast<long>(game.levels().size()))
        << game.seen();
    EXPECT_EQ(said().find("level 0.0000 applied"), std::string::npos) << said();
}

// Where the kernel's table of sockets can't be read at all, as in a
// restricted container: qemu-user answers no socket diagnostics, and the
// game's /proc/PID/net is hidden under an empty folder once it holds the
// port. Every gain is taken, as before there was a check, and the debug
// line says so once.
TEST_F(WordSizes, WhereNoSocketTableCanBeReadEveryGainIsTaken)
{
    if (I386_BUILD.empty() || !have_qemu())
        GTEST_SKIP() << "no 32-bit build of the library (TAVRO_I386_BUILD) or no qemu-i386";
    // Mounts of this test's own, gone with it.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "no mount namespace of the test's own here";
    const RecordedGame game(folder.path(), "game");
    ASSERT_NO_FATAL_FAILURE(start_32_bit_game_at_a_quarter(game));
    const auto empty = folder.path() / "no-sockets";
    std::filesystem::create_directory(empty);
    // tavro-openal-run became qemu-i386, which runs the game in its process.
    const std::string net = "/proc/" + std::to_string(host) + "/net";
    ASSERT_EQ(::mount(empty.c_str(), net.c_str(), nullptr, MS_BIND, nullptr), 0) << net;
    for (const auto& [payload, gain] : {std::pair{"0.5000", 0.5}, {"1.0000", 1.0}}) {
        tavro::send_datagram(sender, payload, tavro::HOST, tavro::PORT);
        EXPECT_TRUE(wait_until([&, wanted = gain] { return game.tracks_at(wanted) >= 1; }, 60s))
            << payload << ": " << game.seen();
    }
    game.end();
    EXPECT_EQ(ended(), 0);
    const std::string text = said();
    const std::string line = "tavro-openal-gain: this machine's socket table can't be read: every "
                             "datagram is taken, from any user's program\n";
    const auto first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << "said once: " << text;
}

}  // namespace

#if defined(__x86_64__)
namespace {

// dlsym and dlvsym carry the C library's own versions on each machine, so
// that a program linked against an older C library (its dlvsym is
// GLIBC_2.1 on i386, not 2.0) reaches ours: read from the libraries' own
// symbol tables.
struct VersionRow {
    const char* name;
    std::string library;
    std::vector<std::string> versions;  // as objdump -T shows them
};

class DlsymVersions : public testing::TestWithParam<VersionRow> {};

TEST_P(DlsymVersions, AreTheCLibrarysOwn)
{
    if (GetParam().library.rfind("/", 0) != 0)
        GTEST_SKIP() << "no 32-bit build of the library (TAVRO_I386_BUILD)";
    const std::string table =
        test_process::capture({"objdump", "-T", GetParam().library}, {"PATH=/usr/bin:/bin"});
    for (const std::string& version : GetParam().versions)
        EXPECT_NE(table.find(version), std::string::npos) << version << " in:\n" << table;
}

INSTANTIATE_TEST_SUITE_P(
    , DlsymVersions,
    testing::Values(
        VersionRow{"X86_64", TAVRO_GAIN_LIBRARY,
                   {"(GLIBC_2.2.5) dlsym", "GLIBC_2.34  dlsym", "(GLIBC_2.2.5) dlvsym",
                    "GLIBC_2.34  dlvsym"}},
        VersionRow{"I386", I386_BUILD.empty() ? "" : I386_BUILD + "/libtavro-openal-gain.so",
                   {"(GLIBC_2.0)  dlsym", "GLIBC_2.34  dlsym", "(GLIBC_2.1)  dlvsym",
                    "GLIBC_2.34  dlvsym"}}),
    CaseName());

// What runs inside a game, or starts one, needs the C library and its
// loader only: a game's own older C++ runtime first on its library path
// never meets a need of ours. Nothing leaves the libraries but OpenAL's
// entry points and dlsym and dlvsym: a game's operator new, exceptions and
// streams are its own. Of the C library, no version newer than Debian 12's.
struct LinkRow {
    const char* name;
    std::string file;
    bool exports;  // a library: its exported names are checked too
};

class OnlyTheCLibrary : public testing::TestWithParam<LinkRow> {};

TEST_P(OnlyTheCLibrary, IsNeededAndNothingButOpenALLeaves)
{
#ifdef TAVRO_SHARED_CXX_RUNTIME
    GTEST_SKIP() << "a sanitizer build links the shared C++ runtime";
#endif
    if (GetParam().file.rfind("/", 0) != 0)
        GTEST_SKIP() << "no 32-bit build of the library (TAVRO_I386_BUILD)";
    const std::vector<std::string> env{"PATH=/usr/bin:/bin", "LC_ALL=C"};
    const std::string dynamic = test_process::capture({"readelf", "-d", "-W", GetParam().file}, env);
    const std::regex needed(R"(\(NEEDED\)\s+Shared library: \[([^\]]+)\])");
    int count = 0;
    for (std::sregex_iterator at(dynamic.begin(), dynamic.end(), needed), end; at != end; ++at) {
        const std::string name = (*at)[1];
        ++count;
        EXPECT_TRUE(name == "libc.so.6" || name == "libm.so.6" || name == "ld-linux.so.2" ||
                    name == "ld-linux-x86-64.so.2")
            << name << " needed by " << GetParam().file;
    }
    EXPECT_GE(count, 1) << dynamic;

    const std::string versions =
        test_process::capture({"objdump", "-p", GetParam().file}, env);
    // Nothing newer than the C library of the release it was built on.
    const int built_on = std::stoi(std::string(::gnu_get_libc_version()).substr(2));
    const std::regex glibc(R"(GLIBC_2\.(\d+))");
    for (std::sregex_iterator at(versions.begin(), versions.end(), glibc), end; at != end; ++at)
        EXPECT_LE(std::stoi((*at)[1]), built_on)
            << (*at)[0] << " is newer than this release's C library, " << ::gnu_get_libc_version();

    if (!GetParam().exports)
        return;
    const std::string symbols =
        test_process::capture({"readelf", "--dyn-syms", "-W", GetParam().file}, env);
    // Num: Value Size Type Bind Vis Ndx Name: the defined ones, by name.
    const std::regex defined(R"(^\s*\d+:\s+\S+\s+\S+\s+(\S+)\s+\S+\s+\S+\s+(\S+)\s+(\S+))");
    const std::regex openal(R"(alc?[A-Z]\w*)");
    int openal_names = 0;
    std::istringstream lines(symbols);
    for (std::string line; std::getline(lines, line);) {
        std::smatch field;
        if (!std::regex_search(line, field, defined) || field[2] == "UND")
            continue;
        const std::string type = field[1];
        const std::string name = field[3].str().substr(0, field[3].str().find('@'));
        if (type == "OBJECT" && name.rfind("GLIBC_", 0) == 0)
            continue;  // a version the library defines for dlsym and dlvsym
        if (std::regex_match(name, openal) && type == "FUNC") {
            ++openal_names;
            continue;
        }
        EXPECT_TRUE((name == "dlsym" || name == "dlvsym") && type == "FUNC")
            << line << "\nleaves " << GetParam().file;
    }
    EXPECT_GE(openal_names, 5) << symbols;
}

INSTANTIATE_TEST_SUITE_P(
    , OnlyTheCLibrary,
    testing::Values(LinkRow{"X86_64Library", TAVRO_GAIN_LIBRARY, true},
                    LinkRow{"I386Library",
                            I386_BUILD.empty() ? "" : I386_BUILD + "/libtavro-openal-gain.so",
                            true},
                    LinkRow{"Runner", TAVRO_OPENAL_RUN, false}),
    CaseName());

}  // namespace
#endif
