/*
 * Opens libmpv at run time and fills a table of function pointers from it. The work happens once,
 * on the first call to get or load, and its outcome, table or error, is kept for the rest of the
 * process, so a failed attempt is not retried. load reports that outcome as a bool, while get
 * throws on failure.
 */
#include "mpv_library.h"

#include "errors.h"

#include <QLibrary>
#include <QString>

namespace {
struct Loaded {
    MpvLibrary api;
    QString error; // empty when loaded
};

Loaded loadOnce()
{
    Loaded out;
    // The library is never unloaded: mpv's threads may outlive any owner.
    static QLibrary *library = new QLibrary(QStringLiteral("mpv"), 2);
    // Major version 2 is tried first, then the name without a version. If both fail, the error
    // kept is that of the second attempt.
    if (!library->load()) {
        library->setFileName(QStringLiteral("mpv"));
        if (!library->load()) {
            out.error = library->errorString();
            return out;
        }
    }
    bool missing = false;
    auto resolve = [&](auto &slot, const char *name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(library->resolve(name));
        // Only the first missing function is named in the error; the remaining lookups still run.
        if (!slot && !missing) {
            missing = true;
            out.error = QStringLiteral("libmpv has no %1").arg(QLatin1String(name));
        }
    };
    MpvLibrary &a = out.api;
    resolve(a.client_api_version, "mpv_client_api_version");
    resolve(a.error_string, "mpv_error_string");
    resolve(a.create, "mpv_create");
    resolve(a.initialize, "mpv_initialize");
    resolve(a.terminate_destroy, "mpv_terminate_destroy");
    resolve(a.set_option_string, "mpv_set_option_string");
    resolve(a.set_property, "mpv_set_property");
    resolve(a.set_property_string, "mpv_set_property_string");
    resolve(a.get_property, "mpv_get_property");
    resolve(a.free_node_contents, "mpv_free_node_contents");
    resolve(a.command, "mpv_command");
    resolve(a.command_ret, "mpv_command_ret");
    resolve(a.command_async, "mpv_command_async");
    resolve(a.observe_property, "mpv_observe_property");
    resolve(a.wait_event, "mpv_wait_event");
    resolve(a.set_wakeup_callback, "mpv_set_wakeup_callback");
    resolve(a.render_context_create, "mpv_render_context_create");
    resolve(a.render_context_set_update_callback, "mpv_render_context_set_update_callback");
    resolve(a.render_context_update, "mpv_render_context_update");
    resolve(a.render_context_render, "mpv_render_context_render");
    resolve(a.render_context_free, "mpv_render_context_free");
    // The upper 16 bits hold the major version: 0x20003 >> 16 is 2, which matches any other 2.x.
    // missing is tested first because client_api_version may be null when a lookup failed.
    if (!missing && (a.client_api_version() >> 16) != (MPV_CLIENT_API_VERSION >> 16))
        out.error = QStringLiteral("libmpv's client API %1 does not match %2").arg(a.client_api_version() >> 16).arg(MPV_CLIENT_API_VERSION >> 16);
    return out;
}

const Loaded &loaded()
{
    // Initialisation of a local static is thread-safe: concurrent first callers wait for the one
    // load.
    static const Loaded once = loadOnce();
    return once;
}
} // namespace

const MpvLibrary &MpvLibrary::get()
{
    const Loaded &l = loaded();
    if (!l.error.isEmpty())
        throw StateError(QStringLiteral("libmpv could not be loaded: ") + l.error);
    return l.api;
}

bool MpvLibrary::load() { return loaded().error.isEmpty(); }
