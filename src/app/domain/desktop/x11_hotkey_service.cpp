/*
 * Registers global hotkeys by grabbing keys on the X root window, over an XCB connection of its
 * own. A registration goes from key to keysym to keycodes, grabs each keycode with every Lock and
 * NumLock state, and keeps the grab with its handler in d->grabs. A socket notifier calls
 * readEvents(), which matches key presses against that list and runs the handler. XCB queues
 * requests, so ungrabbing takes effect only once the connection is flushed.
 */
#include "domain/desktop/x11_hotkey_service.h"

#include "domain/desktop/desktop_hotkey_prefs.h"
#include "platform/log.h"

#include <QPointer>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {
// Lock and NumLock change nothing of a hotkey: every grab is made with and
// without them, and key presses are matched without them.
constexpr quint16 kNumLock = XCB_MOD_MASK_2;
constexpr quint16 kIgnored = XCB_MOD_MASK_LOCK | kNumLock;
// The low eight bits of an event's state are the modifiers; those above them include the pointer
// buttons and must not affect matching.
constexpr quint16 kModifierBits = 0xff;
// The core X error a key grab gets when another client already holds the same combination.
constexpr quint8 kBadAccess = 10;

// One registered hotkey. Its mask is stored without the Lock and NumLock bits, and readEvents()
// compares it with a state stripped the same way.
struct Grab {
    QList<xcb_keycode_t> keycodes;
    quint16 mask = 0;
    GlobalHotkeyService::Handler handler;
};

// The mask variants one hotkey is grabbed with.
QList<quint16> variants(quint16 mask)
{
    // X matches a grab's modifiers exactly, so each lock state needs a grab of its own. Control
    // alone (4) gives 4, 6, 20 and 22.
    return {mask, quint16(mask | XCB_MOD_MASK_LOCK), quint16(mask | kNumLock), quint16(mask | kIgnored)};
}
} // namespace

struct X11HotkeyService::Private {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t *symbols = nullptr;
    QSocketNotifier *notifier = nullptr;
    QList<Grab> grabs;

    ~Private()
    {
        // The symbol table was made for this connection, so it is freed before the connection is
        // closed.
        if (symbols)
            xcb_key_symbols_free(symbols);
        if (connection)
            xcb_disconnect(connection);
    }
};

std::unique_ptr<X11HotkeyService> X11HotkeyService::connect(const QString &display)
{
    const QByteArray name = display.toLocal8Bit();
    auto d = std::make_unique<Private>();
    int screenNumber = 0;
    // A null name makes XCB take the display from the DISPLAY variable.
    d->connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    // xcb_connect reports failure through an error state on the connection it returns, not through
    // null. The early returns leave the clean-up to ~Private().
    if (!d->connection || xcb_connection_has_error(d->connection))
        return nullptr;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d->connection));
    // Steps to the screen that the display name selected; the iterator has no access by index.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem || !it.data)
        return nullptr;
    d->root = it.data->root;
    d->symbols = xcb_key_symbols_alloc(d->connection);
    if (!d->symbols)
        return nullptr;
    return std::unique_ptr<X11HotkeyService>(new X11HotkeyService(std::move(d)));
}

X11HotkeyService::X11HotkeyService(std::unique_ptr<Private> p) : d(std::move(p))
{
    d->notifier = new QSocketNotifier(xcb_get_file_descriptor(d->connection), QSocketNotifier::Read, this);
    QObject::connect(d->notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

X11HotkeyService::~X11HotkeyService()
{
    ungrabAll();
    if (d->connection)
        xcb_flush(d->connection);
}

// Combines the modifiers into an X mask, where a repeated modifier changes nothing: control and
// alt give 4 | 8 = 12. No value comes back if fn is among them.
std::optional<quint16> X11HotkeyService::modifierMask(const QList<HotkeyModifier> &modifiers)
{
    quint16 mask = 0;
    for (HotkeyModifier m : modifiers) {
        switch (m) {
        case HotkeyModifier::alt:
            mask |= XCB_MOD_MASK_1;
            break;
        case HotkeyModifier::capsLock:
            mask |= XCB_MOD_MASK_LOCK;
            break;
        case HotkeyModifier::control:
            mask |= XCB_MOD_MASK_CONTROL;
            break;
        case HotkeyModifier::meta:
            mask |= XCB_MOD_MASK_4; // Super
            break;
        case HotkeyModifier::shift:
            mask |= XCB_MOD_MASK_SHIFT;
            break;
        case HotkeyModifier::fn:
            return std::nullopt;
        }
    }
    return mask;
}

// Releases the same keycode and mask variants that registerHotkey() grabbed. It only queues the
// requests; the callers flush them.
void X11HotkeyService::ungrabAll()
{
    for (const Grab &grab : std::as_const(d->grabs)) {
        for (xcb_keycode_t code : grab.keycodes) {
            for (quint16 mask : variants(grab.mask))
                xcb_ungrab_key(d->connection, code, d->root, mask);
        }
    }
    d->grabs.clear();
}

QCoro::Task<> X11HotkeyService::unregisterAll()
{
    ungrabAll();
    xcb_flush(d->connection);
    co_return;
}

QCoro::Task<HotkeyRegistration> X11HotkeyService::registerHotkey(Hotkey hotkey, Handler onKeyDown)
{
    const QString label = DesktopHotkeyPrefs::label(hotkey);
    if (xcb_connection_has_error(d->connection))
        co_return HotkeyRegistration::failure(QStringLiteral("The connection to the X server is lost"));
    const std::optional<qint64> id = HotkeyKeys::logicalId(hotkey.key);
    const quint32 sym = id ? HotkeyKeys::keysym(*id) : 0;
    if (!sym)
        co_return HotkeyRegistration::failure(label + QStringLiteral(": the key has no X keysym"));
    const std::optional<quint16> mask = modifierMask(hotkey.modifiers);
    if (!mask)
        co_return HotkeyRegistration::failure(label + QStringLiteral(": X11 has no modifier for fn"));

    // Stays local until all grabs have succeeded, so readEvents() cannot match a hotkey that is
    // only partly registered.
    Grab grab;
    // CapsLock as a modifier is matched like any Lock state: ignored.
    grab.mask = quint16(*mask & ~kIgnored);
    grab.handler = std::move(onKeyDown);
    // One keysym can sit on several keys. The returned array ends with XCB_NO_SYMBOL and is ours
    // to free; null means no key has the keysym.
    if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(d->symbols, sym)) {
        for (xcb_keycode_t *c = codes; *c != XCB_NO_SYMBOL; ++c) {
            if (!grab.keycodes.contains(*c))
                grab.keycodes.append(*c);
        }
        std::free(codes);
    }
    if (grab.keycodes.isEmpty())
        co_return HotkeyRegistration::failure(label + QStringLiteral(": no key of this keyboard types it"));

    QList<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : grab.keycodes) {
        for (quint16 variant : variants(grab.mask)) {
            // All requests are sent before any is checked, which avoids a round trip for each: two
            // keycodes make eight grabs. The asynchronous modes keep keyboard and pointer events
            // flowing while a grab is active.
            cookies.append(xcb_grab_key_checked(d->connection, 1, d->root, variant, code, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC));
        }
    }
    bool taken = false;
    bool otherError = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        // Waits for the server's verdict on this request; null means it succeeded, and an error
        // has to be freed here.
        if (xcb_generic_error_t *error = xcb_request_check(d->connection, cookie)) {
            (error->error_code == kBadAccess ? taken : otherError) = true;
            std::free(error);
        }
    }
    // Replies were read while checking: events that came with them wait in
    // the connection's queue, which the socket notifier does not see.
    QMetaObject::invokeMethod(this, [self = QPointer<X11HotkeyService>(this)] {
        if (self)
            self->readEvents();
    }, Qt::QueuedConnection);

    if (taken || otherError) {
        // Roll back the variants that did succeed.
        for (xcb_keycode_t code : grab.keycodes) {
            for (quint16 variant : variants(grab.mask))
                xcb_ungrab_key(d->connection, code, d->root, variant);
        }
        xcb_flush(d->connection);
        co_return HotkeyRegistration::failure(
            taken ? label + QStringLiteral(" is already taken by another application")
                  : label + QStringLiteral(": the X server refused the key grab"));
    }
    // The hotkey becomes active for readEvents() only here.
    d->grabs.append(std::move(grab));
    co_return HotkeyRegistration::success();
}

void X11HotkeyService::readEvents()
{
    if (!d->connection)
        return;
    QPointer<X11HotkeyService> self(this);
    // Empties the whole queue, as the notifier signals new data on the socket and not events
    // already read from it.
    while (xcb_generic_event_t *event = xcb_poll_for_event(d->connection)) {
        Handler run;
        // The top bit only marks events sent by another client, so it is masked off before the
        // type is compared.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event);
            // With Control and NumLock down the state is 0x14; removing the ignored bits 0x12
            // leaves 0x04, the mask stored for Control.
            const quint16 state = press->state & kModifierBits & ~kIgnored;
            for (const Grab &grab : std::as_const(d->grabs)) {
                if (grab.mask == state && grab.keycodes.contains(press->detail)) {
                    // Copied, since the handler may unregister everything and clear d->grabs while
                    // it runs.
                    run = grab.handler;
                    break;
                }
            }
        }
        std::free(event);
        if (run) {
            try {
                run();
            } catch (...) {
                logSetAside(lcDesktop, "A global hotkey's handler");
            }
            // The handler may have destroyed the service, and the loop condition would then read
            // `d` from a dead object.
            if (!self)
                return;
        }
    }
    if (xcb_connection_has_error(d->connection)) {
        qCWarning(lcDesktop) << "The X connection of the global hotkeys was lost";
        // A broken connection's socket stays readable, so the notifier would otherwise fire
        // without end.
        d->notifier->setEnabled(false);
    }
}
