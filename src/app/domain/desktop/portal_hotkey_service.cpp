/*
 * Binds global hotkeys through the desktop portal over D-Bus and runs a hotkey's handler when the
 * portal reports its shortcut as activated. A registration turns each hotkey into a Bound, opens
 * the session on first use, sends the set bound so far plus the new entries in one BindShortcuts
 * call, and stores the accepted ones in m_bound, the list onActivated searches. The portal answers
 * such calls later, through a signal on a request object. The session and bind steps therefore
 * check after waiting that the service still exists and that m_generation, which unregisterAll
 * raises, has not changed.
 */
#include "domain/desktop/portal_hotkey_service.h"

#include "domain/desktop/desktop_hotkey_prefs.h"
#include "platform/completer.h"
#include "platform/errors.h"
#include "platform/log.h"
#include "platform/scheduler.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QPointer>
#include <QRandomGenerator>
#include <qcoro/qcorodbuspendingcall.h>

// Writes one shortcut as the D-Bus structure (sa{sv}). The order of the fields is the wire format,
// so it must stay the same here and in operator>>.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString kSessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// The answer to one portal request. Callers take code 0 alone as success, so the default of 2
// keeps a Response that was never filled in from passing as one.
struct Response {
    uint code = 2;
    QVariantMap results;
};

// Waits for the Response signal of one portal request object.
class RequestWatch : public QObject {
    Q_OBJECT
public:
    // Subscribes at once, so that a watch made before its method call cannot miss a Response that
    // arrives ahead of the call's own reply.
    RequestWatch(QDBusConnection bus, QString path) : m_bus(std::move(bus)), m_path(std::move(path)) { listen(); }
    ~RequestWatch() override { stop(); }

    // The portal may answer with another request path than the one we
    // predicted (older versions): listen there instead.
    void moveTo(const QString &path)
    {
        // An empty path means the reply carried no object path; the predicted one then stays in
        // use.
        if (path == m_path || path.isEmpty())
            return;
        // stop() unsubscribes by m_path, so it has to run before the path is replaced.
        stop();
        m_path = path;
        listen();
    }
    QCoro::Task<Response> response() { co_return co_await m_done.future(); }

public Q_SLOTS:
    // The parameter types must match the SLOT text in listen() and stop(), which is compared only
    // at run time.
    void onResponse(uint code, const QVariantMap &results) { m_done.complete(Response{code, results}); }

private:
    void listen()
    {
        m_bus.connect(QString::fromLatin1(PortalHotkeyService::kService), m_path, kRequestInterface,
                      QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }
    void stop()
    {
        m_bus.disconnect(QString::fromLatin1(PortalHotkeyService::kService), m_path, kRequestInterface,
                         QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));
    }

    QDBusConnection m_bus;
    QString m_path;
    Completer<Response> m_done;
};

// Makes a name from "clm" and 64 random bits in hex. It becomes the last element of an object
// path, where D-Bus allows only letters, digits and underscores, and being random it keeps
// requests from sharing a path.
QString newToken()
{
    return QStringLiteral("clm") + QString::number(QRandomGenerator::system()->generate64(), 16);
}

// Predicts the object path the portal will give a request, so it can be watched before the call is
// sent. With the bus name ":1.42" and the token "clm7f" the path ends in "request/1_42/clm7f": the
// colon is dropped and dots become underscores.
QString requestPath(const QDBusConnection &bus, const QString &token)
{
    QString sender = bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

// Calls a portal method that answers through a request object, and waits for
// its Response. Fails with StateError when the call fails or no answer comes.
QCoro::Task<Response> callWithResponse(QDBusConnection bus, QString method, QVariantList arguments, QString token)
{
    // The watch must exist before the call goes out. `token` has to be the handle_token already
    // placed in `arguments`, because the watched path is computed from it.
    auto watch = std::make_unique<RequestWatch>(bus, requestPath(bus, token));
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(PortalHotkeyService::kService),
                                                          QString::fromLatin1(PortalHotkeyService::kPath),
                                                          QString::fromLatin1(PortalHotkeyService::kInterface), method);
    message.setArguments(arguments);
    // This reply only confirms that the request was accepted; the result itself comes with the
    // Response signal.
    const QDBusMessage reply = co_await bus.asyncCall(message);
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw StateError(method + QStringLiteral(" failed: ") + reply.errorMessage());
    if (!reply.arguments().isEmpty())
        watch->moveTo(reply.arguments().constFirst().value<QDBusObjectPath>().path());
    // The wait can include a dialog the user has to answer, hence the long limit. Running out of
    // time reaches the caller as an exception, just as a failed call does.
    co_return co_await Scheduler::instance().timeout(watch->response(), PortalHotkeyService::kResponseTimeoutMs,
                                                     method + QStringLiteral(" got no answer"));
}

// (Built outside the coroutines: GCC 12 cannot lower braced lists there.)
QVariantMap handleOptions(const QString &token, const QString &sessionToken = QString())
{
    QVariantMap options;
    options.insert(QStringLiteral("handle_token"), token);
    // Only CreateSession names a session; BindShortcuts passes the existing one as an argument,
    // and its options hold the request token alone.
    if (!sessionToken.isEmpty())
        options.insert(QStringLiteral("session_handle_token"), sessionToken);
    return options;
}

// Two separate tokens go in: `token` names the request object, the fresh one names the session.
// The second is not kept, since the session's path is read from the answer.
QVariantList createSessionArguments(const QString &token)
{
    QVariantList arguments;
    arguments.append(handleOptions(token, newToken()));
    return arguments;
}

// The order and types follow the portal's signature: object path, list of shortcuts, parent
// window, options. The session is wrapped as QDBusObjectPath because a plain QString would go out
// as a string, and the list can be sent only after registerTypes() has run.
QVariantList bindArguments(const QString &session, const QList<PortalShortcut> &shortcuts, const QString &token)
{
    QVariantList arguments;
    arguments.append(QVariant::fromValue(QDBusObjectPath(session)));
    arguments.append(QVariant::fromValue(shortcuts));
    arguments.append(QString()); // no parent window
    arguments.append(handleOptions(token));
    return arguments;
}

// The id is what ties everything together: it comes back in the bind answer and in each
// activation, while the trigger is only a preference.
PortalShortcut portalShortcut(const QString &id, const QString &description, const QString &trigger)
{
    PortalShortcut shortcut;
    shortcut.id = id;
    shortcut.properties.insert(QStringLiteral("description"), description);
    shortcut.properties.insert(QStringLiteral("preferred_trigger"), trigger);
    return shortcut;
}

// Asks the portal to close a session; nothing waits for the answer.
void closeSessionOn(const QDBusConnection &bus, const QString &session)
{
    // Happens when the service is released before a session was opened, or when a late
    // CreateSession answer carried none.
    if (session.isEmpty())
        return;
    bus.asyncCall(QDBusMessage::createMethodCall(QString::fromLatin1(PortalHotkeyService::kService), session,
                                                 kSessionInterface, QStringLiteral("Close")));
}

// Gives the session's path from a CreateSession answer, or an empty string when the request failed
// or named no session. The handle may arrive as an object path or as plain text, and both are
// accepted.
QString sessionHandle(const Response &response)
{
    if (response.code != 0)
        return QString();
    const QVariant handle = response.results.value(QStringLiteral("session_handle"));
    return handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path() : handle.toString();
}

// Asks for the interface's version through the standard Properties interface, which wraps the
// value in a variant that connect() has to unpack.
QDBusMessage versionQuery()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QString::fromLatin1(PortalHotkeyService::kService),
                                                      QString::fromLatin1(PortalHotkeyService::kPath),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get.setArguments({QString::fromLatin1(PortalHotkeyService::kInterface), QStringLiteral("version")});
    return get;
}

// The portal's word for a modifier. An empty result means there is none, and preferredTrigger()
// then gives up on the whole hotkey.
QString modifierTrigger(HotkeyModifier m)
{
    switch (m) {
    case HotkeyModifier::alt:
        return QStringLiteral("ALT");
    case HotkeyModifier::control:
        return QStringLiteral("CTRL");
    case HotkeyModifier::meta:
        return QStringLiteral("LOGO");
    case HotkeyModifier::shift:
        return QStringLiteral("SHIFT");
    case HotkeyModifier::capsLock:
    case HotkeyModifier::fn:
        break;
    }
    return QString();
}
} // namespace

void PortalHotkeyService::registerTypes()
{
    // Initialising a local static runs the lambda once, however many services are made.
    static const bool once = [] {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
        return true;
    }();
    (void)once;
}

PortalHotkeyService::PortalHotkeyService(QDBusConnection bus) : m_bus(std::move(bus))
{
    // Has to come before the first BindShortcuts call, whose arguments contain a list of
    // PortalShortcut.
    registerTypes();
    // Listens for the life of the service and for every session, since none is open yet;
    // onActivated() sorts out the signals that belong to this one.
    const bool listening = m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                         QString::fromLatin1(kInterface), QStringLiteral("Activated"), this,
                                         SLOT(onActivated(QDBusMessage)));
    if (!listening)
        qCWarning(lcDesktop) << "Cannot listen to the desktop portal's shortcut activations";
}

PortalHotkeyService::~PortalHotkeyService() { closeSession(); }

QCoro::Task<std::unique_ptr<PortalHotkeyService>> PortalHotkeyService::connect(QDBusConnection bus)
{
    if (!bus.isConnected())
        co_return std::unique_ptr<PortalHotkeyService>();
    // Without a portal, or without this interface in it, the answer is an error or the five
    // seconds run out. Both lead to no service, so the caller can tell that the portal is not
    // usable.
    const QDBusMessage reply = co_await bus.asyncCall(versionQuery(), 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::unique_ptr<PortalHotkeyService>();
    // A reply of an unexpected type converts to 0 and is treated as no support.
    const uint version = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
    if (version < 1)
        co_return std::unique_ptr<PortalHotkeyService>();
    // The constructor is private, so std::make_unique cannot reach it.
    co_return std::unique_ptr<PortalHotkeyService>(new PortalHotkeyService(bus));
}

// Joins the modifiers, in the hotkey's own order, and then the key's keysym name. Control and meta
// with logical key 110 become the parts "CTRL", "LOGO" and "n", joined as "CTRL+LOGO+n".
QString PortalHotkeyService::preferredTrigger(const Hotkey &hotkey)
{
    QStringList parts;
    for (HotkeyModifier m : hotkey.modifiers) {
        const QString name = modifierTrigger(m);
        // Leaving out just this modifier would ask for a different hotkey: fn+control+n would turn
        // into plain CTRL+n.
        if (name.isEmpty())
            return QString();
        parts.append(name);
    }
    const std::optional<qint64> id = HotkeyKeys::logicalId(hotkey.key);
    const QString key = id ? HotkeyKeys::keysymName(*id) : QString();
    if (key.isEmpty())
        return QString();
    parts.append(key);
    return parts.join(QLatin1Char('+'));
}

void PortalHotkeyService::closeSession()
{
    closeSessionOn(m_bus, m_session);
    // With no session stored, onActivated() ignores every signal and the next ensureSession()
    // opens a new one.
    m_session.clear();
}

QCoro::Task<QString> PortalHotkeyService::ensureSession()
{
    // A copy: GCC 12 moves from a member named in co_return.
    if (!m_session.isEmpty())
        co_return QString(m_session);
    // The service can be destroyed or released while the portal answers. The pointer and the
    // generation detect that, and the copied bus lets the code below work without the object.
    QPointer<PortalHotkeyService> self(this);
    const int generation = m_generation;
    const QDBusConnection bus = m_bus;
    const QString token = newToken();
    const Response response =
        co_await callWithResponse(bus, QStringLiteral("CreateSession"), createSessionArguments(token), token);
    // `self` is tested first because m_generation may be read only while the service exists.
    if (!self || generation != m_generation) {
        // Nobody will use this session: the desktop need not keep it.
        closeSessionOn(bus, sessionHandle(response));
        throw StateError(QStringLiteral("The hotkeys were released meanwhile"));
    }
    // The exceptions thrown here end in bindAll(), which turns them into the failure text of its
    // outcome.
    if (response.code != 0)
        throw StateError(QStringLiteral("The desktop refused a shortcut session"));
    m_session = sessionHandle(response);
    if (m_session.isEmpty())
        throw StateError(QStringLiteral("The desktop gave no shortcut session"));
    co_return QString(m_session);
}

QCoro::Task<> PortalHotkeyService::unregisterAll()
{
    // A new session starts empty; closing the old one drops its shortcuts.
    ++m_generation;
    // A bind still waiting for its answer sees the raised generation and reports a failure, so it
    // cannot bring the old set back.
    m_bound.clear();
    closeSession();
    co_return;
}

// Sends the complete set in one request and reports which ids the desktop accepted. Failures,
// including exceptions from the calls below, come back in outcome.failure; m_bound is left for the
// caller to update.
QCoro::Task<PortalHotkeyService::BindOutcome> PortalHotkeyService::bindAll(QList<Bound> wanted)
{
    QPointer<PortalHotkeyService> self(this);
    const int generation = m_generation;
    BindOutcome outcome;
    try {
        const QString session = co_await ensureSession();
        if (!self || generation != m_generation) {
            outcome.failure = QStringLiteral("the hotkeys were released meanwhile");
            co_return outcome;
        }
        QList<PortalShortcut> shortcuts;
        for (const Bound &b : wanted)
            shortcuts.append(portalShortcut(b.id, b.description, b.trigger));
        const QString token = newToken();
        // m_bus may be used here because `self` was checked after the last wait.
        const Response response = co_await callWithResponse(m_bus, QStringLiteral("BindShortcuts"),
                                                            bindArguments(session, shortcuts, token), token);
        if (!self || generation != m_generation) {
            outcome.failure = QStringLiteral("the hotkeys were released meanwhile");
            co_return outcome;
        }
        // Code 1 is the user's own refusal and gets its own text; other non-zero codes count as a
        // general failure.
        if (response.code == 1) {
            outcome.failure = QStringLiteral("the user declined the shortcuts");
            co_return outcome;
        }
        if (response.code != 0) {
            outcome.failure = QStringLiteral("the desktop could not bind the shortcuts");
            co_return outcome;
        }
        QList<PortalShortcut> bound;
        const QVariant list = response.results.value(QStringLiteral("shortcuts"));
        // A structured value inside a variant map usually arrives still packed as a QDBusArgument
        // and must be unpacked by hand; the other branch takes a list that is already typed.
        if (list.canConvert<QDBusArgument>())
            bound = qdbus_cast<QList<PortalShortcut>>(list.value<QDBusArgument>());
        else
            bound = list.value<QList<PortalShortcut>>();
        for (const PortalShortcut &s : std::as_const(bound))
            outcome.boundIds.append(s.id);
    } catch (...) {
        // The service may be gone by now, so nothing here touches a member.
        logSetAside(lcDesktop, "Binding shortcuts through the desktop portal");
        outcome.failure = errorText(std::current_exception());
    }
    co_return outcome;
}

// Collects what the portal and the later failure messages need for one hotkey. The trigger can
// come out empty; registerInOrder() tests for that before anything is sent.
PortalHotkeyService::Bound PortalHotkeyService::boundFor(const Hotkey &hotkey, const QString &description,
                                                         Handler handler)
{
    const QString label = DesktopHotkeyPrefs::label(hotkey);
    Bound b;
    b.id = hotkey.identifier;
    b.label = label;
    b.trigger = preferredTrigger(hotkey);
    b.description = description.isEmpty() ? QStringLiteral("Calimora Music ") + label
                                          : QStringLiteral("Calimora Music: ") + description;
    b.handler = std::move(handler);
    return b;
}

QCoro::Task<HotkeyRegistration> PortalHotkeyService::registerHotkey(Hotkey hotkey, Handler onKeyDown)
{
    HotkeyRequest request;
    request.hotkey = std::move(hotkey);
    request.onKeyDown = std::move(onKeyDown);
    QList<HotkeyRequest> one;
    one.append(std::move(request));
    const QList<HotkeyRegistration> results = co_await registerInOrder(std::move(one));
    // A list of one yields one result on each path through registerInOrder(); the empty case only
    // guards constFirst().
    co_return results.isEmpty() ? HotkeyRegistration::failure(QStringLiteral("Nothing was registered"))
                                : results.constFirst();
}

// Results line up with the requests by index, and the list can be shorter than the requests when a
// failure ends it early.
QCoro::Task<QList<HotkeyRegistration>> PortalHotkeyService::registerInOrder(QList<HotkeyRequest> requests)
{
    QList<HotkeyRegistration> results;
    // The set is bound in one step (the desktop may ask the user once for
    // all of it), up to the first hotkey the portal cannot name.
    QList<Bound> wanted = m_bound;
    // Marks where the new entries begin in `wanted`; those before it are already bound.
    const qsizetype already = wanted.size();
    for (HotkeyRequest &request : requests) {
        Bound b = boundFor(request.hotkey, request.description, std::move(request.onKeyDown));
        if (b.trigger.isEmpty()) {
            // Nothing nameable came before this hotkey, so it fails at once and the portal is not
            // asked. Otherwise the earlier ones are bound first and its failure is added at the
            // end, which keeps the results in request order.
            if (wanted.size() == already) {
                results.append(HotkeyRegistration::failure(b.label + QStringLiteral(": the portal has no name for this key")));
                co_return results;
            }
            break;
        }
        wanted.append(std::move(b));
    }
    // Reached with an empty request list: no results and no portal call.
    if (wanted.size() == already)
        co_return results;

    QPointer<PortalHotkeyService> self(this);
    const BindOutcome outcome = co_await bindAll(wanted);
    if (!self) {
        results.append(HotkeyRegistration::failure(QStringLiteral("The hotkey service is gone")));
        co_return results;
    }
    if (!outcome.failure.isEmpty()) {
        // The bind failed as a whole, so one result, under the first new hotkey's label, stands
        // for the list. m_bound keeps its former content.
        results.append(HotkeyRegistration::failure(wanted.at(already).label + QStringLiteral(": ") + outcome.failure));
        co_return results;
    }
    // Those the desktop left out fail; the first of them ends the list, and
    // the hotkeys after it are not ours (their activations are ignored).
    QList<Bound> kept = wanted.mid(0, already);
    for (qsizetype i = already; i < wanted.size(); ++i) {
        if (!outcome.boundIds.contains(wanted.at(i).id)) {
            results.append(HotkeyRegistration::failure(wanted.at(i).label +
                                                       QStringLiteral(": the desktop did not bind the shortcut")));
            break;
        }
        kept.append(wanted.at(i));
        results.append(HotkeyRegistration::success());
    }
    // Replaced only after a successful bind, so handlers of new hotkeys cannot run before that.
    m_bound = kept;
    // A hotkey the portal cannot name stopped the list before the bind.
    if (results.size() == wanted.size() - already && results.size() < requests.size()) {
        // Example: two hotkeys were bound, three are requested and the third has no name. `wanted`
        // has 4 entries and both new ones succeed, so there are 2 results, equal to 4 - 2 and
        // below 3, and requests.at(2) is the unnamed one.
        const HotkeyRequest &unnamed = requests.at(results.size());
        results.append(HotkeyRegistration::failure(DesktopHotkeyPrefs::label(unnamed.hotkey) +
                                                   QStringLiteral(": the portal has no name for this key")));
    }
    co_return results;
}

void PortalHotkeyService::onActivated(const QDBusMessage &signal)
{
    // Activated (o session_handle, s shortcut_id, t timestamp, a{sv} options)
    const QVariantList arguments = signal.arguments();
    if (arguments.size() < 2)
        return;
    const QString session = arguments.at(0).value<QDBusObjectPath>().path();
    const QString shortcutId = arguments.at(1).toString();
    // Drops signals of other sessions, among them late ones from a session this service has just
    // closed.
    if (m_session.isEmpty() || session != m_session)
        return;
    for (const Bound &b : std::as_const(m_bound)) {
        if (b.id == shortcutId) {
            // A copy, because the handler may release the hotkeys and so clear m_bound while it is
            // still running.
            const Handler run = b.handler;
            try {
                // An exception must not travel on into the bus library's signal delivery, so it is
                // logged instead.
                run();
            } catch (...) {
                logSetAside(lcDesktop, "A global hotkey's handler");
            }
            // Leaves without another look at the list, which the handler may have changed.
            return;
        }
    }
}

#include "portal_hotkey_service.moc"
