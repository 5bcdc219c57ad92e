// SPDX-License-Identifier: MIT
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A real X server (Xvfb) for one test, driven the way a user drives it:
// xdotool moves and clicks the pointer, and a close request goes to a
// window as the WM_DELETE_WINDOW message a window manager sends.
class XServer {
public:
    struct Geometry {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool running() const { return !display_name.empty(); }
    const std::string& display() const { return display_name; }
    std::vector<std::string> env() const { return {"DISPLAY=" + display_name}; }

    // Ends the X server at once (SIGKILL), as a crashed display ends.
    void crash();

    // Starts a real window manager (openbox) and waits until it runs.
    bool start_window_manager();

    // The visible top-level window with this exact title; 0 if none shows up.
    unsigned long find_window(const std::string& title) const;
    Geometry geometry(unsigned long window) const;

    // The class half of WM_CLASS, and whether _NET_WM_ICON is set.
    std::string window_class(unsigned long window) const;
    bool has_icon(unsigned long window) const;

    void move_window(unsigned long window, int x, int y) const;
    void minimize(unsigned long window) const;
    // Gives the window the focus, as a click on it would; the window that
    // has the focus now (_NET_ACTIVE_WINDOW), 0 for none.
    void activate(unsigned long window) const;
    unsigned long active_window() const;
    // Activates the window and types these keys ("Home", "ctrl+q") into it.
    void keys(unsigned long window, const std::vector<std::string>& names) const;
    // What the window manager lets the user do with the window
    // (_NET_WM_ALLOWED_ACTIONS), as atom names.
    std::vector<std::string> allowed_actions(unsigned long window) const;
    // Mapped and shown: not minimised, not withdrawn.
    bool viewable(unsigned long window) const;
    // The top-level windows with this title that are shown now.
    int count_windows(const std::string& title) const;
    void move_pointer(int x, int y) const;
    void press() const;
    void release() const;
    void click(int x, int y) const;

    // Sends WM_PROTOCOLS/WM_DELETE_WINDOW, as the window's close box does.
    bool request_close(unsigned long window) const;

private:
    std::string xdotool(const std::vector<std::string>& args) const;

    pid_t server = -1;
    pid_t window_manager = -1;
    std::string display_name;
};
