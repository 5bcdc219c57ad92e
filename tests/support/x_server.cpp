#include "tests/support/x_server.h"

#include "tests/support/process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>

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
    test_process::stop(window_manager);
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
    // The inner area on the screen. Asked of the server directly: xdotool's
    // answer is off by the frame under a reparenting window manager.
    Geometry g;
    Display* connection = XOpenDisplay(display_name.c_str());
    if (!connection)
        return g;
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(connection, window, &attributes)) {
        XTranslateCoordinates(connection, window, attributes.root, 0, 0, &g.x, &g.y, &child);
        g.width = attributes.width;
        g.height = attributes.height;
    }
    XCloseDisplay(connection);
    return g;
}

std::string XServer::window_class(unsigned long window) const
{
    std::string result;
    Display* connection = XOpenDisplay(display_name.c_str());
    if (!connection)
        return result;
    XClassHint hint{};
    if (XGetClassHint(connection, window, &hint)) {
        result = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    XCloseDisplay(connection);
    return result;
}

bool XServer::has_icon(unsigned long window) const
{
    Display* connection = XOpenDisplay(display_name.c_str());
    if (!connection)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(connection, window, XInternAtom(connection, "_NET_WM_ICON", False), 0, 2,
                       False, AnyPropertyType, &type, &format, &count, &after, &data);
    if (data)
        XFree(data);
    XCloseDisplay(connection);
    return count == 2;
}

bool XServer::start_window_manager()
{
    test_process::Options options;
    options.env = env();
    window_manager = test_process::spawn({"openbox"}, options);
    // Ready once it has announced itself on the root window.
    Display* connection = XOpenDisplay(display_name.c_str());
    if (!connection || window_manager <= 0)
        return false;
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    bool ready = false;
    for (int attempt = 0; attempt < 400 && !ready; ++attempt) {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False,
                           AnyPropertyType, &type, &format, &count, &after, &data);
        ready = count > 0;
        if (data)
            XFree(data);
        if (!ready)
            ::usleep(25000);
    }
    XCloseDisplay(connection);
    return ready;
}

void XServer::move_window(unsigned long window, int x, int y) const
{
    xdotool({"windowmove", std::to_string(window), std::to_string(x), std::to_string(y)});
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
