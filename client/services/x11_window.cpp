/*
 * Sets window states and size hints by talking to the X server over the xcb connection Qt already
 * holds. The free functions fetch that connection, return false when it or the window is null, and
 * then message the root window, rewrite a property or map the window. The aspect keeper pairs
 * write() with a native event filter: a change to the size hints leads back into write(), which
 * does nothing once the aspect is in place.
 */
#include "services/x11_window.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace qm::x11 {

namespace {

// Null when there is no application object or Qt runs on a platform other than X11, so callers
// test the result before using it.
xcb_connection_t* connection() {
    auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// xcb allocates replies with malloc and leaves them to the caller, so they must go through free()
// and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// The 0 asks the server to create the name if it is unknown, so XCB_ATOM_NONE comes back only when
// the request fails. Each call waits for a round trip to the server.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Asks the server instead of assuming the first screen, since each X screen has its own root.
xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    return r ? r->root : xcb_window_t{XCB_WINDOW_NONE};
}

// A client message to the root window, as EWMH and ICCCM want state requests sent.
void sendToRoot(xcb_connection_t* c, xcb_window_t w, xcb_atom_t type, std::array<uint32_t, 5> data) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = type;
    std::memcpy(ev.data.data32, data.data(), sizeof(ev.data.data32));
    // The two masks choose who receives the event: a window manager selects substructure
    // redirection on the root window, so the request reaches it and not the window named in the
    // event.
    xcb_send_event(c, 0, rootOf(c, w), XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&ev));
    // xcb only queues requests; without the flush this one could wait until something else is
    // sent.
    xcb_flush(c);
}

// Reads up to 1024 atoms. A window without the property yields type none and format 0, which gives
// an empty list just as a failed request does.
std::vector<xcb_atom_t> netWmState(xcb_connection_t* c, xcb_window_t w) {
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, state, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!r || r->format != 32 || r->type != XCB_ATOM_ATOM) return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
    // The length is in bytes and an atom takes four, so 12 bytes make three atoms.
    return {data, data + xcb_get_property_value_length(r.get()) / 4};
}

// A window that is mapped but hidden by an unmapped ancestor still counts as mapped; a failed
// query counts as unmapped.
bool mapped(xcb_connection_t* c, xcb_window_t w) {
    Reply<xcb_get_window_attributes_reply_t> r(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
    return r && r->map_state != XCB_MAP_STATE_UNMAPPED;
}

// WM_SIZE_HINTS: eighteen 32-bit fields; the aspect pair sits at 11-14 behind flag bit 7.
constexpr std::size_t kSizeHintsFields = 18;
constexpr uint32_t kAspectFlag = 1u << 7;
// Denominator of the aspect fraction, which keeps four decimals of the ratio in integer fields.
constexpr uint32_t kAspectScale = 10000;

}  // namespace

// True means the request was sent, not that the window manager has acted on it.
bool setSkipTaskBar(QWindow* window, bool skip) {
    xcb_connection_t* c = connection();
    if (!c || !window) return false;
    // winId() creates the native window if there is none yet, so this also works before the window
    // is first shown.
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skipAtom = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    if (mapped(c, w)) {
        // The fields are the action (1 adds, 0 removes), the state atom, no second atom, and 1 for
        // a request from a normal application.
        sendToRoot(c, w, state, {skip ? 1u : 0u, skipAtom, 0, 1, 0});
        return true;
    }
    // Unmapped: the window manager reads the property when the window is mapped.
    std::vector<xcb_atom_t> atoms = netWmState(c, w);
    // Removing the atom before adding it keeps it from appearing twice, and the other states in
    // the list survive the replacement below.
    std::erase(atoms, skipAtom);
    if (skip) atoms.push_back(skipAtom);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, state, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(atoms.size()),
                        atoms.data());
    xcb_flush(c);
    return true;
}

bool iconify(QWindow* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return false;
    constexpr uint32_t kIconicState = 3;
    sendToRoot(c, static_cast<xcb_window_t>(window->winId()), atom(c, "WM_CHANGE_STATE"), {kIconicState, 0, 0, 0, 0});
    return true;
}

bool deiconify(QWindow* window) {
    xcb_connection_t* c = connection();
    if (!c || !window) return false;
    // Mapping an iconic window is how a client returns it to the normal state.
    xcb_map_window(c, static_cast<xcb_window_t>(window->winId()));
    xcb_flush(c);
    return true;
}

// ---- AspectRatioKeeper ------------------------------------------------------------------------

AspectRatioKeeper::AspectRatioKeeper(QWindow* window, double ratio) : window_(window), ratio_(ratio) {
    // Without X11 or a window, neither the filter nor the hints are touched, and ratio() still
    // answers.
    if (!connection() || !window) return;
    qGuiApp->installNativeEventFilter(this);
    write(true);
}

AspectRatioKeeper::~AspectRatioKeeper() {
    if (!connection() || !window_) return;
    // The filter goes first, so the property change made by write(false) cannot put the aspect
    // back.
    qGuiApp->removeNativeEventFilter(this);
    write(false);
}

// Reads the whole property, changes only the aspect part and writes it back, so the size limits Qt
// stored there are kept.
void AspectRatioKeeper::write(bool keep) {
    xcb_connection_t* c = connection();
    if (!c || !window_) return;
    const auto w = static_cast<xcb_window_t>(window_->winId());
    // Starts from zeros, so fields that a missing or shorter property does not supply are defined,
    // with their flag bits unset.
    std::array<uint32_t, kSizeHintsFields> hints{};
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kSizeHintsFields), nullptr));
    if (r && r->format == 32) {
        const auto n = std::min<std::size_t>(kSizeHintsFields, xcb_get_property_value_length(r.get()) / 4);
        std::memcpy(hints.data(), xcb_get_property_value(r.get()), n * 4);
    }
    // A ratio of 1.5 becomes 15000 over 10000, and 16/9 becomes 17778 over 10000.
    const auto num = static_cast<uint32_t>(std::lround(ratio_ * kAspectScale));
    const std::array<uint32_t, kSizeHintsFields> before = hints;
    if (keep) {
        hints[0] |= kAspectFlag;
        // Fields 11 and 12 hold the minimum aspect, 13 and 14 the maximum; making them equal
        // leaves a single permitted shape.
        hints[11] = hints[13] = num;
        hints[12] = hints[14] = kAspectScale;
    } else {
        // Clearing the flag is enough: the numbers stay behind but are no longer taken as valid.
        hints[0] &= ~kAspectFlag;
    }
    // Writing only on a difference ends the exchange with the property notification it causes.
    if (hints == before && r && r->format == 32) return;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                        kSizeHintsFields, hints.data());
    xcb_flush(c);
}

bool AspectRatioKeeper::nativeEventFilter(const QByteArray& type, void* message, qintptr*) {
    if (!window_ || type != "xcb_generic_event_t") return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client and is masked off before the type is
    // compared.
    if ((ev->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* pn = reinterpret_cast<const xcb_property_notify_event_t*>(ev);
    // Deleting the property is ignored. A write made here causes one more notification, and that
    // one finds the hints unchanged and ends the loop.
    if (pn->window == static_cast<xcb_window_t>(window_->winId()) && pn->atom == XCB_ATOM_WM_NORMAL_HINTS &&
        pn->state == XCB_PROPERTY_NEW_VALUE)
        write(true);
    return false;  // Qt reads the same notification for its own purposes
}

}  // namespace qm::x11
