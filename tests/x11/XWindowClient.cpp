// A tiny X client for the tests of the window list and of ending programs:
// it maps one window with a title and the properties a desktop program
// sets, says "ready <window id>" once the server has its window, and ends
// when the window manager asks it to close the window.
//
//   x11_window_client --title T [--pid N|none] [--machine M]
//                     [--type normal|dialog|utility|none] [--skip-taskbar]
//                     [--transient] [--ignore-close] [--ignore-term]
//
// --pid claims another process's number (none: no _NET_WM_PID);
// --transient maps an owner window "T owner" first and makes the titled
// window transient for it; --ignore-close stays on WM_DELETE_WINDOW (and
// prints "close"); --ignore-term ignores SIGTERM.
#include <xcb/xcb.h>

#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_connection_t *gConn = nullptr;

xcb_atom_t Atom(const char *name)
{
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(gConn, xcb_intern_atom(gConn, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

void SetText(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const std::string &text)
{
    xcb_change_property(gConn, XCB_PROP_MODE_REPLACE, w, property, type, 8, uint32_t(text.size()), text.data());
}

void SetWords(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, const std::vector<uint32_t> &words)
{
    xcb_change_property(gConn, XCB_PROP_MODE_REPLACE, w, property, type, 32, uint32_t(words.size()), words.data());
}

struct TOptions {
    std::string Title = "client";
    std::string Pid;     // empty: our own; "none": not set
    std::string Machine; // empty: this host
    std::string Type = "normal";
    bool SkipTaskbar = false;
    bool Transient = false;
    bool IgnoreClose = false;
    bool IgnoreTerm = false;
};

xcb_window_t MakeWindow(const xcb_screen_t *screen, const TOptions &o, const std::string &title, xcb_window_t owner)
{
    const xcb_window_t w = xcb_generate_id(gConn);
    const uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(gConn, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 160, 80, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                      values);
    const xcb_atom_t utf8 = Atom("UTF8_STRING");
    SetText(w, Atom("_NET_WM_NAME"), utf8, title);
    SetText(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, title);
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    SetText(w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, o.Machine.empty() ? std::string(host) : o.Machine);
    if (o.Pid != "none")
        SetWords(w, Atom("_NET_WM_PID"), XCB_ATOM_CARDINAL,
                 {uint32_t(o.Pid.empty() ? getpid() : std::strtoul(o.Pid.c_str(), nullptr, 10))});
    SetWords(w, Atom("WM_PROTOCOLS"), XCB_ATOM_ATOM, {Atom("WM_DELETE_WINDOW")});
    if (owner == XCB_WINDOW_NONE && o.Type != "none") {
        std::string type = o.Type;
        for (char &c : type)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        SetWords(w, Atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, {Atom(("_NET_WM_WINDOW_TYPE_" + type).c_str())});
    }
    if (owner != XCB_WINDOW_NONE)
        SetWords(w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, {owner});
    if (o.SkipTaskbar)
        SetWords(w, Atom("_NET_WM_STATE"), XCB_ATOM_ATOM, {Atom("_NET_WM_STATE_SKIP_TASKBAR")});
    xcb_map_window(gConn, w);
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--title")
            o.Title = value();
        else if (a == "--pid")
            o.Pid = value();
        else if (a == "--machine")
            o.Machine = value();
        else if (a == "--type")
            o.Type = value();
        else if (a == "--skip-taskbar")
            o.SkipTaskbar = true;
        else if (a == "--transient")
            o.Transient = true;
        else if (a == "--ignore-close")
            o.IgnoreClose = true;
        else if (a == "--ignore-term")
            o.IgnoreTerm = true;
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (o.IgnoreTerm)
        signal(SIGTERM, SIG_IGN);

    gConn = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(gConn)) {
        std::fprintf(stderr, "no X server\n");
        return 3;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(gConn)).data;
    xcb_window_t owner = XCB_WINDOW_NONE;
    if (o.Transient)
        owner = MakeWindow(screen, o, o.Title + " owner", XCB_WINDOW_NONE);
    const xcb_window_t w = MakeWindow(screen, o, o.Title, owner);
    // A round trip: the server has handled the map requests once it answers.
    std::free(xcb_get_input_focus_reply(gConn, xcb_get_input_focus(gConn), nullptr));
    std::printf("ready %u\n", unsigned(w));
    std::fflush(stdout);

    const xcb_atom_t deleteWindow = Atom("WM_DELETE_WINDOW");
    while (xcb_generic_event_t *ev = xcb_wait_for_event(gConn)) {
        const bool close = (ev->response_type & 0x7f) == XCB_CLIENT_MESSAGE
                           && reinterpret_cast<xcb_client_message_event_t *>(ev)->data.data32[0] == deleteWindow;
        std::free(ev);
        if (!close)
            continue;
        if (!o.IgnoreClose) {
            xcb_disconnect(gConn);
            return 0;
        }
        std::printf("close\n");
        std::fflush(stdout);
    }
    return 4; // the server went away
}
