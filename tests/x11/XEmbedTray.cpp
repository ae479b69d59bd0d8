// A panel tray of the X11 embedding kind for the journeys: it takes the
// screen's tray selection, tells the clients so, and embeds every icon
// that asks to dock into its own window at the screen's top-left corner.
// For each docking it prints "docked <window id> <x>" on stdout, x being
// the icon's left edge on the screen (an icon that docks again keeps its
// place); it runs until it is killed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace {

constexpr uint32_t kDockRequest = 0; // SYSTEM_TRAY_REQUEST_DOCK
constexpr uint16_t kIconSize = 24;

xcb_atom_t Atom(xcb_connection_t *AConnection, const char *AName)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(AConnection, 0, uint16_t(std::strlen(AName)), AName);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(AConnection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

} // namespace

int main()
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (!c || xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X server\n");
        return 1;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    xcb_screen_t *screen = it.data;

    const std::string selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber);
    const xcb_atom_t selection = Atom(c, selectionName.c_str());
    const xcb_atom_t opcode = Atom(c, "_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t manager = Atom(c, "MANAGER");
    const xcb_atom_t orientation = Atom(c, "_NET_SYSTEM_TRAY_ORIENTATION");

    // Outside the window manager's care: the tray stays where it is put.
    const xcb_window_t tray = xcb_generate_id(c);
    const uint32_t values[] = {screen->white_pixel, 1,
                               XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, tray, screen->root, 0, 0, 4 * kIconSize, kIconSize, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    const uint32_t horizontal = 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tray, orientation, XCB_ATOM_CARDINAL, 32, 1, &horizontal);
    xcb_map_window(c, tray);
    xcb_set_selection_owner(c, tray, selection, XCB_CURRENT_TIME);
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr), &std::free);
    if (!owner || owner->owner != tray) {
        std::fprintf(stderr, "the tray selection is taken\n");
        return 1;
    }

    xcb_client_message_event_t announce{};
    announce.response_type = XCB_CLIENT_MESSAGE;
    announce.format = 32;
    announce.window = screen->root;
    announce.type = manager;
    announce.data.data32[0] = XCB_CURRENT_TIME;
    announce.data.data32[1] = selection;
    announce.data.data32[2] = tray;
    xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&announce));
    xcb_flush(c);
    std::printf("tray %u\n", tray);
    std::fflush(stdout);

    std::map<xcb_window_t, int16_t> places;
    while (xcb_generic_event_t *event = xcb_wait_for_event(c)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == opcode && message->data.data32[1] == kDockRequest) {
                const xcb_window_t icon = message->data.data32[2];
                const auto place = places.emplace(icon, int16_t(places.size() * kIconSize)).first->second;
                xcb_reparent_window(c, icon, tray, place, 0);
                const uint32_t size[] = {kIconSize, kIconSize};
                xcb_configure_window(c, icon, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
                xcb_map_window(c, icon);
                xcb_flush(c);
                std::printf("docked %u %d\n", icon, place);
                std::fflush(stdout);
            }
        }
        std::free(event);
    }
    return 0;
}
