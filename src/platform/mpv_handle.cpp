#include "mpv_handle.h"

#include "completer.h"
#include "errors.h"
#include "mpv_library.h"

#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QUrl>
#include <clocale>
#include <mpv/client.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
QVariant fromNode(const mpv_node &node)
{
    switch (node.format) {
    case MPV_FORMAT_STRING:
    case MPV_FORMAT_OSD_STRING:
        return QString::fromUtf8(node.u.string);
    case MPV_FORMAT_FLAG:
        return bool(node.u.flag);
    case MPV_FORMAT_INT64:
        return QVariant::fromValue<qlonglong>(node.u.int64);
    case MPV_FORMAT_DOUBLE:
        return node.u.double_;
    case MPV_FORMAT_NODE_ARRAY: {
        QVariantList list;
        for (int i = 0; i < node.u.list->num; ++i)
            list.append(fromNode(node.u.list->values[i]));
        return list;
    }
    case MPV_FORMAT_NODE_MAP: {
        QVariantMap map;
        for (int i = 0; i < node.u.list->num; ++i)
            map.insert(QString::fromUtf8(node.u.list->keys[i]), fromNode(node.u.list->values[i]));
        return map;
    }
    default:
        return QVariant();
    }
}

// libmpv opens every file on a new thread that takes a 10 MiB buffer and
// frees it when the file closes. glibc's default policy raises its mmap
// threshold after the first such free, so later buffers come from the
// thread's heap arena, and a freed buffer with live blocks above it stays
// resident: the process grew by 10 MiB steps at track changes, up to one
// buffer per arena. A fixed threshold keeps every block of 1 MiB or more in
// its own mapping, returned to the system when freed.
void keepLargeBlocksMapped()
{
#ifdef __GLIBC__
    static const bool done = [] {
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        return true;
    }();
    Q_UNUSED(done);
#endif
}

// Command arguments as C strings that live as long as the call.
struct CArgs {
    explicit CArgs(const QStringList &args)
    {
        for (const QString &a : args)
            storage.append(a.toUtf8());
        for (const QByteArray &b : storage)
            pointers.push_back(b.constData());
        pointers.push_back(nullptr);
    }
    QList<QByteArray> storage;
    std::vector<const char *> pointers;
};
} // namespace

MpvHandle::MpvHandle(const QMap<QString, QString> &options, QObject *parent) : QObject(parent)
{
    // libmpv parses numbers with the C library and requires the C numeric locale.
    std::setlocale(LC_NUMERIC, "C");
    keepLargeBlocksMapped();
    m_api = &MpvLibrary::get(); // fails with StateError when libmpv is missing
    m_mpv = m_api->create();
    if (!m_mpv)
        throw StateError(QStringLiteral("libmpv could not be created"));

    QMap<QString, QString> all{
        {QStringLiteral("config"), QStringLiteral("no")},
        {QStringLiteral("load-scripts"), QStringLiteral("no")},
        {QStringLiteral("ytdl"), QStringLiteral("no")},
        {QStringLiteral("input-default-bindings"), QStringLiteral("no")},
        {QStringLiteral("input-vo-keyboard"), QStringLiteral("no")},
        {QStringLiteral("load-unsafe-playlists"), QStringLiteral("no")},
        {QStringLiteral("osc"), QStringLiteral("no")},
        // mpv's built-in Lua scripts are not covered by load-scripts; they
        // would also hold the first load up while they start.
        {QStringLiteral("load-stats-overlay"), QStringLiteral("no")},
        {QStringLiteral("load-osd-console"), QStringLiteral("no")},
        {QStringLiteral("load-auto-profiles"), QStringLiteral("no")},
        {QStringLiteral("terminal"), QStringLiteral("no")},
        {QStringLiteral("idle"), QStringLiteral("yes")},
        {QStringLiteral("keep-open"), QStringLiteral("no")},
        // Only local files and web streams reach FFmpeg's protocol layer.
        {QStringLiteral("demuxer-lavf-o"), QStringLiteral("protocol_whitelist=[file,http,https,tcp,tls,crypto]")},
    };
    for (auto it = options.begin(); it != options.end(); ++it)
        all.insert(it.key(), it.value());
    for (auto it = all.begin(); it != all.end(); ++it) {
        const int rc = m_api->set_option_string(m_mpv, it.key().toUtf8().constData(), it.value().toUtf8().constData());
        // Built-in script switches differ between mpv versions: an unknown one is skipped.
        static const QStringList optional{QStringLiteral("osc"), QStringLiteral("load-stats-overlay"), QStringLiteral("load-osd-console"),
                                          QStringLiteral("load-auto-profiles")};
        if (rc < 0 && !optional.contains(it.key())) {
            m_api->terminate_destroy(m_mpv);
            m_mpv = nullptr;
            throw StateError(QStringLiteral("libmpv rejected option %1: %2").arg(it.key(), errorString(rc)));
        }
    }
    const int rc = m_api->initialize(m_mpv);
    if (rc < 0) {
        m_api->terminate_destroy(m_mpv);
        m_mpv = nullptr;
        throw StateError(QStringLiteral("libmpv could not start: %1").arg(errorString(rc)));
    }
    m_api->set_wakeup_callback(m_mpv, &MpvHandle::wakeup, this);
}

MpvHandle::~MpvHandle()
{
    if (m_mpv) {
        Q_EMIT aboutToTerminate();
        m_api->set_wakeup_callback(m_mpv, nullptr, nullptr);
        m_api->terminate_destroy(m_mpv);
        m_mpv = nullptr;
    }
    // Commands still waiting end with an error; their callers must not touch
    // this object afterwards.
    auto pending = std::move(m_pending);
    for (auto &completer : pending)
        completer.complete(MPV_ERROR_UNINITIALIZED);
}

bool MpvHandle::isOpenable(const QString &target)
{
    if (target.isEmpty())
        return false;
    const QUrl url(target);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty();
    if (scheme == QLatin1String("file"))
        return url.isLocalFile();
    // A plain path: absolute, and not something mpv would read as a protocol
    // ("ffmpeg://", "av://…") or an option.
    return target.startsWith(QLatin1Char('/')) && !target.contains(QLatin1String("://"));
}

void MpvHandle::wakeup(void *context)
{
    // mpv's thread: only post; the object may be deleted before the event runs,
    // in which case Qt drops it.
    QMetaObject::invokeMethod(static_cast<MpvHandle *>(context), &MpvHandle::drain, Qt::QueuedConnection);
}

void MpvHandle::drain()
{
    QPointer<MpvHandle> self(this);
    while (self && m_mpv) {
        mpv_event *event = m_api->wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        switch (event->event_id) {
        case MPV_EVENT_PROPERTY_CHANGE: {
            auto *prop = static_cast<mpv_event_property *>(event->data);
            QVariant value;
            if (prop->format == MPV_FORMAT_NODE && prop->data)
                value = fromNode(*static_cast<mpv_node *>(prop->data));
            Q_EMIT propertyChanged(QString::fromUtf8(prop->name), value);
            break;
        }
        case MPV_EVENT_START_FILE: {
            const qint64 entry = event->data ? static_cast<mpv_event_start_file *>(event->data)->playlist_entry_id : 0;
            Q_EMIT fileStarted(entry);
            break;
        }
        case MPV_EVENT_FILE_LOADED:
            Q_EMIT fileLoaded();
            break;
        case MPV_EVENT_PLAYBACK_RESTART:
            Q_EMIT playbackRestart();
            break;
        case MPV_EVENT_END_FILE: {
            auto *end = static_cast<mpv_event_end_file *>(event->data);
            const int reason = int(end->reason);
            const int error = end->error;
            const qint64 entry = end->playlist_entry_id;
            Q_EMIT fileEnded(reason, error, entry);
            break;
        }
        case MPV_EVENT_COMMAND_REPLY: {
            const quint64 id = event->reply_userdata;
            const int error = event->error;
            auto completer = m_pending.take(id);
            completer.complete(error);
            break;
        }
        default:
            break;
        }
    }
}

int MpvHandle::setProperty(const QString &name, const QVariant &value)
{
    const QByteArray key = name.toUtf8();
    switch (value.typeId()) {
    case QMetaType::Bool: {
        int flag = value.toBool() ? 1 : 0;
        return m_api->set_property(m_mpv, key.constData(), MPV_FORMAT_FLAG, &flag);
    }
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt: {
        int64_t v = value.toLongLong();
        return m_api->set_property(m_mpv, key.constData(), MPV_FORMAT_INT64, &v);
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        double v = value.toDouble();
        return m_api->set_property(m_mpv, key.constData(), MPV_FORMAT_DOUBLE, &v);
    }
    default: {
        const QByteArray text = value.toString().toUtf8();
        return m_api->set_property_string(m_mpv, key.constData(), text.constData());
    }
    }
}

QVariant MpvHandle::property(const QString &name) const
{
    mpv_node node;
    if (m_api->get_property(m_mpv, name.toUtf8().constData(), MPV_FORMAT_NODE, &node) < 0)
        return QVariant();
    QVariant value = fromNode(node);
    m_api->free_node_contents(&node);
    return value;
}

int MpvHandle::command(const QStringList &args)
{
    CArgs c(args);
    return m_api->command(m_mpv, c.pointers.data());
}

QVariant MpvHandle::commandWithResult(const QStringList &args, int *error)
{
    CArgs c(args);
    mpv_node result;
    const int rc = m_api->command_ret(m_mpv, c.pointers.data(), &result);
    if (error)
        *error = rc;
    if (rc < 0)
        return QVariant();
    QVariant value = fromNode(result);
    m_api->free_node_contents(&result);
    return value;
}

QCoro::Task<int> MpvHandle::commandAsync(QStringList args)
{
    const quint64 id = m_nextReply++;
    Completer<int> done;
    m_pending.insert(id, done);
    CArgs c(args);
    const int rc = m_api->command_async(m_mpv, id, c.pointers.data());
    if (rc < 0) {
        m_pending.remove(id);
        co_return rc;
    }
    co_return co_await done.future();
}

void MpvHandle::observe(const QString &name) { m_api->observe_property(m_mpv, 0, name.toUtf8().constData(), MPV_FORMAT_NODE); }

QString MpvHandle::errorString(int code) { return QString::fromUtf8(MpvLibrary::get().error_string(code)); }
