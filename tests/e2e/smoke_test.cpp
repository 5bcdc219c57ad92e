// The built program as a user runs it: a real X server, real pointer clicks,
// a real receiver on the listener's port, a real close request.
#include "app/constants.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/udp_receiver.h"
#include "tests/support/x_server.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;

struct ProcessGuard {
    pid_t pid;
    ~ProcessGuard() { test_process::stop(pid); }
};

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Collects datagrams until `wanted` has arrived as the tail, or time runs out.
std::vector<std::string> collect_until(UdpReceiver& listener, const std::vector<std::string>& wanted)
{
    std::vector<std::string> all;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        for (auto& d : listener.wait_for(1, 200ms))
            all.push_back(d);
        if (all.size() >= wanted.size() &&
            std::equal(wanted.begin(), wanted.end(), all.end() - static_cast<long>(wanted.size())))
            break;
    }
    return all;
}

TEST(ProgramUnderX, ClicksOnMuteAndMaxSendTheirGainsAndCloseEndsCleanly)
{
    XServer x;
    ASSERT_TRUE(x.running()) << "Xvfb did not start";
    UdpReceiver listener(tavro::PORT);
    ASSERT_TRUE(listener.bound());
    TempDir home;
    const auto output = home.path() / "output.txt";

    test_process::Options options;
    options.env = x.env();
    options.env.push_back("HOME=" + home.path().string());
    options.output_path = output.string();
    // Arguments are ignored, Qt's own options included.
    const ProcessGuard program{
        test_process::spawn({TAVRO_PROGRAM, "--help", "-platform", "minimal"}, options)};
    ASSERT_GT(program.pid, 0);

    const unsigned long window = x.find_window(tavro::APP_TITLE);
    ASSERT_NE(window, 0u) << "the window never showed";
    const auto g = x.geometry(window);
    ASSERT_GT(g.width, 280);

    // Mute sits just inside the left padding, Max just inside the right.
    x.click(g.x + 12 + 4, g.y + g.height / 2);
    x.click(g.x + g.width - 12 - 4, g.y + g.height / 2);
    const auto received = collect_until(listener, {"0.0000", "1.0000"});
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received[received.size() - 2], "0.0000");
    EXPECT_EQ(received.back(), "1.0000");

    ASSERT_TRUE(x.request_close(window));
    EXPECT_EQ(test_process::wait_exit(program.pid, 20s), 0);
    EXPECT_EQ(file_text(output), "") << "the program must print nothing";
}

}  // namespace
