// SPDX-License-Identifier: MIT
// The installed commands as commands answer: --help and --version on
// standard output with status 0, and nothing else happening (no window,
// no program run, no display needed); a wrong use says so with status 2.
// And the desktop actions in one table (app/action_table.h), which every
// place that names them follows: the launcher entry, the README, the bash
// completion, --help.
#include "app/action_table.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

struct Ran {
    int status = -1;
    std::string out;
    std::string err;
};

// A command with no display and no session bus, its two outputs apart.
// `env` over the run's own (its HOME, no display, no bus).
Ran run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {})
{
    TempDir folder;
    const std::string out = (folder.path() / "out").string();
    const std::string err = (folder.path() / "err").string();
    std::vector<std::string> shell{"sh", "-c", "o=\"$0\" e=\"$1\"; shift; exec \"$@\" >\"$o\" 2>\"$e\"",
                                   out, err};
    shell.insert(shell.end(), argv.begin(), argv.end());
    test_process::Options options;
    options.env = {"HOME=" + folder.path().string(), "DISPLAY=", "WAYLAND_DISPLAY=",
                   "DBUS_SESSION_BUS_ADDRESS=disabled:", "XDG_RUNTIME_DIR="};
    for (const std::string& setting : env) {
        const std::string name = setting.substr(0, setting.find('=') + 1);
        std::erase_if(options.env, [&](const std::string& own) { return own.rfind(name, 0) == 0; });
        options.env.push_back(setting);
    }
    const pid_t pid = test_process::spawn(shell, options);
    Ran ran;
    ran.status = test_process::wait_exit(pid, 20s).value_or(-1);
    ran.out = file_text(out);
    ran.err = file_text(err);
    return ran;
}

struct CommandRow {
    const char* name;
    const char* command;
    const char* program;
    const char* usage;  // how its --help begins
    bool strict;        // a wrong use is refused (tavro-volume ignores arguments)
};

class Commands : public testing::TestWithParam<CommandRow> {};

TEST_P(Commands, AnswerHelpAndVersionAsCommandsDo)
{
    const CommandRow& row = GetParam();
    const Ran help = run({row.program, "--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(help.out.rfind(row.usage, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    const Ran version = run({row.program, "--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, std::string(row.command) + " " TAVRO_VERSION "\n");
    EXPECT_EQ(version.err, "");
    if (row.strict) {
        const Ran wrong = run({row.program, "--no-such-option", "x", "y"});
        EXPECT_EQ(wrong.status, 2) << wrong.out << wrong.err;
        EXPECT_EQ(wrong.out, "");
        EXPECT_NE(wrong.err.find("usage: "), std::string::npos) << wrong.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    , Commands,
    testing::Values(CommandRow{"Window", "tavro-volume", TAVRO_PROGRAM, "Usage: tavro-volume ", false},
                    CommandRow{"Runner", "tavro-openal-run", TAVRO_OPENAL_RUN,
                               "usage: tavro-openal-run ", false},
                    CommandRow{"WineProxy", "tavro-openal-wine", TAVRO_OPENAL_WINE,
                               "usage: tavro-openal-wine ", true},
                    CommandRow{"Listener", "tavro-listener", TAVRO_LISTENER, "usage: tavro-listener ",
                               true}),
    CaseName());

// Every wrong use of --action is a usage error: status 2, no window, the
// one line that says why, then the usage line. (The runs here have no
// display: a window would fail otherwise.)
struct WrongUseRow {
    const char* name;
    std::vector<std::string> words;
    const char* why;
};

class WrongActionUse : public testing::TestWithParam<WrongUseRow> {};

TEST_P(WrongActionUse, IsAUsageError)
{
    std::vector<std::string> argv{TAVRO_PROGRAM, "--action"};
    argv.insert(argv.end(), GetParam().words.begin(), GetParam().words.end());
    const Ran ran = run(argv);
    EXPECT_EQ(ran.status, 2) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, std::string("tavro-volume: ") + GetParam().why +
                           "\nUsage: tavro-volume [--action NAME [PERCENT] | --status]\n");
}

INSTANTIATE_TEST_SUITE_P(
    , WrongActionUse,
    testing::Values(WrongUseRow{"NoName", {}, "--action needs the name of an action"},
                    WrongUseRow{"UnknownName", {"louderr"}, "Tavro Volume has no action louderr"},
                    WrongUseRow{"SetWithoutAPercent", {"set"}, "set needs a percent, 0 to 100"},
                    WrongUseRow{"SetAWord", {"set", "loud"}, "set needs a number, 0 to 100"},
                    WrongUseRow{"SetPastFull", {"set", "250"}, "set takes a percent from 0 to 100"},
                    WrongUseRow{"SetBelowNothing", {"set", "-1"}, "set takes a percent from 0 to 100"},
                    WrongUseRow{"APercentNotWanted", {"louder", "40"}, "louder takes no percent"},
                    WrongUseRow{"AWordTooMany", {"set", "40", "extra"},
                                "--action takes a name and at most a percent: extra is a word too "
                                "many"}),
    CaseName());

// --status takes no further word: a wrong use, as for --action.
TEST(StatusCommand, AWordAfterItIsAUsageError)
{
    const Ran ran = run({TAVRO_PROGRAM, "--status", "now"});
    EXPECT_EQ(ran.status, 2) << ran.err;
    EXPECT_EQ(ran.out, "");
    EXPECT_EQ(ran.err, "tavro-volume: --status takes no further word: now is a word too many\n"
                       "Usage: tavro-volume [--action NAME [PERCENT] | --status]\n");
}

// --status needs no display, no bus and no home of its own: the level as
// the label shows it (halves to even), and what it can know.
TEST(StatusCommand, SaysTheStoredLevelWithNoDisplay)
{
    TempDir home;
    const auto settings = home.path() / "Library/Application Support/Tavro Volume";
    std::filesystem::create_directories(settings);
    std::ofstream(settings / "tavro_openal_volume.ini") << "[Volume]\nvalue = 42.5\n";
    const Ran ran = run({TAVRO_PROGRAM, "--status"}, {"HOME=" + home.path().string()});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.out.rfind("Level: 42%\n", 0), 0u) << ran.out;
    EXPECT_EQ(ran.err, "");
}

// An action needs no display at all: with none (and no session bus), it
// sets and stores the level and ends well.
TEST(ActionCommand, WorksWithNoDisplay)
{
    TempDir home;
    test_process::Options options;
    options.env = {"HOME=" + home.path().string(), "DISPLAY=", "WAYLAND_DISPLAY=",
                   "QT_QPA_PLATFORM=", "DBUS_SESSION_BUS_ADDRESS=disabled:", "XDG_RUNTIME_DIR="};
    options.output_path = (home.path() / "said.txt").string();
    const pid_t pid = test_process::spawn({TAVRO_PROGRAM, "--action", "set", "40"}, options);
    EXPECT_EQ(test_process::wait_exit(pid, 20s), 0) << file_text(home.path() / "said.txt");
    EXPECT_NE(file_text(home.path() / "Library/Application Support/Tavro Volume/tavro_openal_volume.ini")
                  .find("value = 40.0\n"),
              std::string::npos);
}

// Every name a place lists, found by `pattern` (its first group).
std::set<std::string> names_in(const std::string& text, const std::string& pattern)
{
    std::set<std::string> names;
    const std::regex found(pattern);
    for (auto at = std::sregex_iterator(text.begin(), text.end(), found); at != std::sregex_iterator();
         ++at)
        names.insert((*at)[1]);
    return names;
}

std::set<std::string> table(bool with_a_parameter_too)
{
    std::set<std::string> names;
    for (const tavro::ActionSpec& action : tavro::ACTIONS) {
        if (with_a_parameter_too || action.parameter.empty())
            names.insert(std::string(action.name));
    }
    return names;
}

// A new action goes into the table: each place that lacks it is named
// here. The launcher entry lists those that take no percent.
TEST(ActionTable, IsWhatEveryPlaceLists)
{
    const std::string entry = file_text(TAVRO_SOURCE "/data/org.tavro.TavroVolume.desktop");
    EXPECT_EQ(names_in(entry, R"(\[Desktop Action ([a-z-]+)\])"), table(false)) << "launcher entry";
    std::smatch listed;
    ASSERT_TRUE(std::regex_search(entry, listed, std::regex(R"(\nActions=([^\n]*)\n)")));
    EXPECT_EQ(names_in(listed[1].str(), R"(([a-z-]+);)"), table(false)) << "its Actions= line";
    EXPECT_EQ(names_in(file_text(TAVRO_SOURCE "/README.md"), R"(\| `tavro-volume --action ([a-z-]+))"),
              table(true))
        << "the README's table";
    const std::string completion = file_text(TAVRO_SOURCE "/data/bash-completion/tavro-volume");
    std::smatch words;
    ASSERT_TRUE(std::regex_search(completion, words, std::regex(R"(compgen -W '([a-z -]+)')")));
    EXPECT_EQ(names_in(words[1].str(), R"(([a-z-]+))"), table(true)) << "the bash completion";
    EXPECT_EQ(names_in(run({TAVRO_PROGRAM, "--help"}).out, R"(\n  ([a-z][a-z-]*)[ \n])"), table(true))
        << "--help";
}

// A new option goes into each place that lists the options: --help, the
// manual page's synopsis and the bash completion.
TEST(OptionList, IsWhatEveryPlaceLists)
{
    const std::set<std::string> options{"--action", "--status", "--help", "--version"};
    EXPECT_EQ(names_in(run({TAVRO_PROGRAM, "--help"}).out, R"((?:\n  |\[)(--[a-z]+))"), options)
        << "--help";
    const std::string page = file_text(TAVRO_SOURCE "/data/tavro-volume.1");
    const std::string synopsis = page.substr(0, page.find(".SH DESCRIPTION"));
    EXPECT_EQ(names_in(synopsis, R"(\\-\\-([a-z]+))").size(), options.size()) << synopsis;
    for (const std::string& option : options)
        EXPECT_NE(synopsis.find("\\-\\-" + option.substr(2)), std::string::npos) << option;
    const std::string completion = file_text(TAVRO_SOURCE "/data/bash-completion/tavro-volume");
    std::smatch words;
    ASSERT_TRUE(std::regex_search(completion, words, std::regex(R"(compgen -W '(--[a-z -]+)')")));
    EXPECT_EQ(names_in(words[1].str(), R"((--[a-z]+))"), options) << "the bash completion";
}

// The completion as bash runs it, where Debian's bash-completion is.
struct CompletionRow {
    const char* name;
    const char* file;     // in data/bash-completion/
    const char* command;  // the words typed so far, the last being completed
    const char* offered;  // among COMPREPLY
};

class Completion : public testing::TestWithParam<CompletionRow> {};

TEST_P(Completion, OffersWhatTheCommandTakes)
{
    const char* loader = "/usr/share/bash-completion/bash_completion";
    if (run({"test", "-r", loader}).status != 0)
        GTEST_SKIP() << "no bash-completion here";
    const std::string script = std::string("source ") + loader + "; source " TAVRO_SOURCE
                               "/data/bash-completion/" + GetParam().file +
                               "; COMP_LINE='" + GetParam().command +
                               "'; COMP_POINT=${#COMP_LINE}; COMP_WORDS=($COMP_LINE); "
                               "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); "
                               "$(complete -p ${COMP_WORDS[0]} | sed 's/.*-F \\([^ ]*\\).*/\\1/'); "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    const Ran ran = run({"bash", "-c", script});
    EXPECT_EQ(ran.status, 0) << ran.err;
    std::istringstream lines(ran.out);
    std::set<std::string> offered;
    for (std::string line; std::getline(lines, line);)
        offered.insert(line);
    EXPECT_EQ(offered.count(GetParam().offered), 1u) << ran.out << ran.err;
}

INSTANTIATE_TEST_SUITE_P(
    , Completion,
    testing::Values(CompletionRow{"AnAction", "tavro-volume", "tavro-volume --action tog", "toggle-mute"},
                    CompletionRow{"AnOption", "tavro-volume", "tavro-volume --v", "--version"},
                    CompletionRow{"ASubCommand", "tavro-openal-wine", "tavro-openal-wine un",
                                  "uninstall"},
                    CompletionRow{"ThePrefixOption", "tavro-openal-wine",
                                  "tavro-openal-wine install --pre", "--prefix"},
                    CompletionRow{"TheProgramToRun", "tavro-openal-run", "tavro-openal-run ech",
                                  "echo"},
                    CompletionRow{"AListenerOption", "tavro-listener", "tavro-listener --verb",
                                  "--verbose"}),
    CaseName());

}  // namespace
