// SPDX-License-Identifier: MIT
#include "tests/support/x_server.h"

#include "tests/support/process.h"
#include "tests/support/wait.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <random>

namespace {

// The display's socket: a file in /tmp, and an abstract socket of the same
// name in each network namespace.
std::string socket_name(const std::string& number)
{
    return "/tmp/.X11-unix/X" + number;
}

// Whether the server of this network namespace takes connections on the
// display's abstract socket, which clients here try first. Not through
// XOpenDisplay: where that socket isn't there yet, Xlib falls back to the
// socket file in /tmp, which may still be an earlier server's of the same
// number (a test's ending in a namespace of its own) and answer for it.
bool answers(int display)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string name = socket_name(std::to_string(display));
    name.copy(address.sun_path + 1, sizeof address.sun_path - 2);
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

XServer::XServer()
{
    // The display number is chosen here, not by Xvfb (-displayfd): Xvfb
    // looks for a free one only among the sockets of its own network
    // namespace and takes no lock file then, so the servers of tests in
    // namespaces of their own all took :0 and shared its files in /tmp (the
    // keymap each compiles, whose concurrent writes made one of them fail).
    // Given a number, Xvfb takes the lock in /tmp that every X server
    // honours, and ends at once where another holds it: the next is tried.
    std::random_device random;
    const int first = 100 + static_cast<int>(random() % 800);
    for (int attempt = 0; attempt < 100 && display_name.empty(); ++attempt) {
        const int number = first + attempt;
        std::string name(1, ':');
        name += std::to_string(number);
        // -noreset: the question whether it answers is its first client,
        // and the last one leaving would reset the server under the next.
        server = test_process::spawn(
            {"Xvfb", name, "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        if (server <= 0)
            return;
        // Ready once it takes a connection.
        bool ended = false;
        const bool ready = wait_until([&] {
            ended = test_process::wait_exit(server, std::chrono::milliseconds(0)).has_value();
            return ended || answers(number);
        }) && !ended;
        if (ready) {
            display_name = name;
        } else if (ended) {
            server = -1;  // reaped: its number is taken
        } else {
            test_process::stop(server);  // started and never answered
            server = -1;
            return;
        }
    }
}

XServer::~XServer()
{
    test_process::stop(window_manager);
    test_process::stop(server);
}

void XServer::crash()
{
    test_process::stop_hard(server);
    server = -1;
    // What a server ended this way leaves in /tmp; a server that ends
    // normally removes these itself.
    if (!display_name.empty()) {
        const std::string number = display_name.substr(1);
        std::error_code ignored;
        std::filesystem::remove("/tmp/.X" + number + "-lock", ignored);
        std::filesystem::remove(socket_name(number), ignored);
    }
}

std::string XServer::xdotool(const std::vector<std::string>& args) const
{
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_process::capture(argv, env());
}

namespace {

// Windows come and go while we look (the program's own helpers, the window
// manager's frames); an error about one that has just gone is no failure.
// Xlib's default handler would end the whole test process instead.
int ignore_x_error(Display*, XErrorEvent*)
{
    return 0;
}

// A connection for one question to the test's X server, its errors
// ignored until it closes.
class XConnection {
public:
    explicit XConnection(const std::string& name) : display(XOpenDisplay(name.c_str()))
    {
        if (display)
            previous = XSetErrorHandler(ignore_x_error);
    }
    ~XConnection()
    {
        if (!display)
            return;
        XSync(display, False);
        XSetErrorHandler(previous);
        XCloseDisplay(display);
    }
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;
    Display* get() const { return display; }

private:
    Display* display;
    XErrorHandler previous = nullptr;
};

// A property's items: 32-bit ones (windows, atoms, cardinals) as longs,
// as Xlib hands them over, or 8-bit ones as text.
struct Property {
    std::vector<unsigned long> items;
    std::string text;
};

Property read_property(Display* connection, Window window, const char* name, Atom type,
                       long length)
{
    Property property;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(connection, window, XInternAtom(connection, name, False), 0, length,
                           False, type, &actual, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 32) {
            const auto* items = reinterpret_cast<const unsigned long*>(data);
            property.items.assign(items, items + count);
        } else if (format == 8) {
            property.text.assign(reinterpret_cast<const char*>(data), count);
        }
    }
    if (data)
        XFree(data);
    return property;
}

std::vector<unsigned long> client_windows(Display* connection)
{
    return read_property(connection, DefaultRootWindow(connection), "_NET_CLIENT_LIST", XA_WINDOW,
                         4096)
        .items;
}

std::string window_title(Display* connection, Window window)
{
    return read_property(connection, window, "_NET_WM_NAME",
                         XInternAtom(connection, "UTF8_STRING", False), 1024)
        .text;
}

bool shown(Display* connection, Window window)
{
    XWindowAttributes attributes{};
    return XGetWindowAttributes(connection, window, &attributes) &&
           attributes.map_state == IsViewable;
}

}  // namespace

unsigned long XServer::find_window(const std::string& title) const
{
    // Asked of the window manager's list of the windows it manages, so a
    // window counts once it is mapped and framed. Polled: an event could be
    // missed between two connections, a property read again can't.
    const XConnection open(display_name);
    Display* connection = open.get();
    if (!connection)
        return 0;
    unsigned long found = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!found && std::chrono::steady_clock::now() < deadline) {
        for (const Window window : client_windows(connection)) {
            if (window_title(connection, window) == title && shown(connection, window))
                found = window;
        }
        if (!found)
            ::usleep(20000);
    }
    return found;
}

XServer::Geometry XServer::geometry(unsigned long window) const
{
    // The inner area on the screen. Asked of the server directly: xdotool's
    // answer is off by the frame under a reparenting window manager.
    Geometry g;
    const XConnection open(display_name);
    Display* connection = open.get();
    if (!connection)
        return g;
    XWindowAttributes attributes{};
    Window child = 0;
    if (XGetWindowAttributes(connection, window, &attributes)) {
        XTranslateCoordinates(connection, window, attributes.root, 0, 0, &g.x, &g.y, &child);
        g.width = attributes.width;
        g.height = attributes.height;
    }
    return g;
}

std::string XServer::window_class(unsigned long window) const
{
    std::string result;
    const XConnection open(display_name);
    Display* connection = open.get();
    if (!connection)
        return result;
    XClassHint hint{};
    if (XGetClassHint(connection, window, &hint)) {
        result = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return result;
}

bool XServer::has_icon(unsigned long window) const
{
    const XConnection open(display_name);
    Display* connection = open.get();
    // Width and height, then the pixels.
    return connection &&
           read_property(connection, window, "_NET_WM_ICON", AnyPropertyType, 2).items.size() == 2;
}

bool XServer::start_window_manager()
{
    test_process::Options options;
    options.env = env();
    window_manager = test_process::spawn({"openbox"}, options);
    // Ready once it has announced itself on the root window and manages
    // a window mapped now: it announces itself before it takes over the
    // windows already there, and a window mapped in between would never be
    // managed (found by nobody, as a test's "no window" once showed).
    const XConnection open(display_name);
    Display* connection = open.get();
    if (!connection || window_manager <= 0)
        return false;
    bool ready = false;
    for (int attempt = 0; attempt < 400 && !ready; ++attempt) {
        ready = !read_property(connection, DefaultRootWindow(connection), "_NET_SUPPORTING_WM_CHECK",
                               AnyPropertyType, 1)
                     .items.empty();
        if (!ready)
            ::usleep(25000);
    }
    if (!ready)
        return false;
    const Window probe = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, 1, 1,
                                             0, 0, 0);
    bool managed = false;
    for (int attempt = 0; attempt < 200 && !managed; ++attempt) {
        if (attempt % 10 == 0) {  // mapped again every quarter second until it takes
            XUnmapWindow(connection, probe);
            XMapWindow(connection, probe);
            XSync(connection, False);
        }
        ::usleep(25000);
        managed = !read_property(connection, probe, "WM_STATE", AnyPropertyType, 1).items.empty();
    }
    XDestroyWindow(connection, probe);
    XSync(connection, False);
    return managed;
}

void XServer::move_window(unsigned long window, int x, int y) const
{
    xdotool({"windowmove", std::to_string(window), std::to_string(x), std::to_string(y)});
}

void XServer::minimize(unsigned long window) const
{
    xdotool({"windowminimize", "--sync", std::to_string(window)});
}

void XServer::activate(unsigned long window) const
{
    xdotool({"windowactivate", "--sync", std::to_string(window)});
}

unsigned long XServer::active_window() const
{
    const std::string id = xdotool({"getactivewindow"});
    return id.empty() ? 0 : std::stoul(id);
}

void XServer::keys(unsigned long window, const std::vector<std::string>& names) const
{
    xdotool({"windowactivate", "--sync", std::to_string(window)});
    for (const auto& name : names)
        xdotool({"key", "--clearmodifiers", name});
}

std::vector<std::string> XServer::allowed_actions(unsigned long window) const
{
    std::vector<std::string> names;
    const XConnection open(display_name);
    Display* connection = open.get();
    if (!connection)
        return names;
    for (const unsigned long atom :
         read_property(connection, window, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM, 64).items) {
        if (char* name = XGetAtomName(connection, atom)) {
            names.emplace_back(name);
            XFree(name);
        }
    }
    return names;
}

bool XServer::viewable(unsigned long window) const
{
    const XConnection open(display_name);
    return open.get() && shown(open.get(), window);
}

int XServer::count_windows(const std::string& title) const
{
    const XConnection open(display_name);
    Display* connection = open.get();
    if (!connection)
        return 0;
    int count = 0;
    for (const Window window : client_windows(connection))
        count += window_title(connection, window) == title && shown(connection, window);
    return count;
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
    const XConnection open(display_name);
    Display* connection = open.get();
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
    return sent != 0;
}
