#include "tests/support/x_server.h"

#include "tests/support/process.h"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

XServer::XServer()
{
    // -displayfd lets the server pick a free display and tell us which.
    int ready[2];
    if (::pipe(ready) != 0)
        return;
    test_process::Options options;
    options.pass_fd = ready[1];
    server = test_process::spawn(
        {"Xvfb", "-displayfd", "3", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, options);
    ::close(ready[1]);
    std::string number;
    pollfd wait{ready[0], POLLIN, 0};
    while (server > 0 && ::poll(&wait, 1, 20000) > 0) {
        char c = 0;
        if (::read(ready[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(ready[0]);
    if (!number.empty())
        display_name = ":" + number;
}

XServer::~XServer()
{
    test_process::stop(server);
}

std::string XServer::xdotool(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_process::capture(argv, env());
}

unsigned long XServer::find_window(const std::string& title) const
{
    const std::string found =
        xdotool({"search", "--sync", "--onlyvisible", "--name", "^" + title + "$"});
    return std::strtoul(found.c_str(), nullptr, 10);
}

XServer::Geometry XServer::geometry(unsigned long window) const
{
    // --shell prints WINDOW=, X=, Y=, WIDTH=, HEIGHT=, SCREEN= lines.
    std::istringstream lines(xdotool({"getwindowgeometry", "--shell", std::to_string(window)}));
    Geometry g;
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        const int number = std::atoi(line.c_str() + eq + 1);
        if (key == "X")
            g.x = number;
        else if (key == "Y")
            g.y = number;
        else if (key == "WIDTH")
            g.width = number;
        else if (key == "HEIGHT")
            g.height = number;
    }
    return g;
}

void XServer::move_pointer(int x, int y) const
{
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void XServer::press() const
{
    xdotool({"mousedown", "1"});
}

void XServer::release() const
{
    xdotool({"mouseup", "1"});
}

void XServer::click(int x, int y) const
{
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

bool XServer::request_close(unsigned long window) const
{
    Display* connection = XOpenDisplay(display_name.c_str());
    if (!connection)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(connection, window, False, NoEventMask, &event);
    XFlush(connection);
    XCloseDisplay(connection);
    return sent != 0;
}
