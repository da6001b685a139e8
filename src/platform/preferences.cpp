#include "preferences.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>

// The store is a QSettings file in a JSON format of our own, so every value
// keeps its type: "5", 5, 5.5 and true read back as what they were written as.
// A damaged file is set aside (renamed with a ".damaged" suffix) and the store
// starts empty rather than failing.
//
// QSettings writes the file through a save file, so a failed write leaves the
// previous file (or folder) as it was, and keeps the unwritten changes in
// memory. QSettings would write the whole file on the next turn of the event
// loop after each change; the store writes it itself instead, through one
// CoalescedWrite, and watches each write's outcome.

namespace {
Preferences *g_override = nullptr;

bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const QByteArray bytes = device.readAll();
    if (bytes.trimmed().isEmpty())
        return true;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        if (auto *file = qobject_cast<QFile *>(&device)) {
            const QString damaged = file->fileName() + QStringLiteral(".damaged");
            QFile::remove(damaged);
            QFile::copy(file->fileName(), damaged);
        }
        return false;
    }
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    return device.write(QJsonDocument(object).toJson(QJsonDocument::Indented)) >= 0;
}

QSettings::Format jsonFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("json"), readJson, writeJson);
    return format;
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return true;
    default:
        return false;
    }
}
} // namespace

Preferences::Preferences(const QString &path)
    : m_settings(std::make_unique<QSettings>(path, jsonFormat()))
{
    m_settings->installEventFilter(this);
    if (QFileInfo(path).isDir())
        noteSaveFailure(QStringLiteral("the preferences path is a folder"));
    else
        checkSaved();
}

Preferences::~Preferences()
{
    // The changes not yet written, through sync() so a failure is still seen
    // (QSettings' own write at destruction would say nothing).
    m_fileWrite.flush();
}

Preferences &Preferences::instance()
{
    if (g_override)
        return *g_override;
    static Preferences real([] {
        QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        QDir().mkpath(dir);
        return dir + QStringLiteral("/preferences.json");
    }());
    return real;
}

void Preferences::setInstance(Preferences *preferences) { g_override = preferences; }

std::optional<QString> Preferences::getString(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}

std::optional<bool> Preferences::getBool(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::Bool)
        return std::nullopt;
    return v.toBool();
}

std::optional<qint64> Preferences::getInt(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!isInteger(v))
        return std::nullopt;
    return v.toLongLong();
}

std::optional<double> Preferences::getDouble(const QString &key) const
{
    // A whole real is written without a fraction, so an integer reads as a real.
    const QVariant v = m_settings->value(key);
    if (v.typeId() != QMetaType::Double && !isInteger(v))
        return std::nullopt;
    return v.toDouble();
}

std::optional<QStringList> Preferences::getStringList(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (v.typeId() == QMetaType::QStringList)
        return v.toStringList();
    if (v.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList out;
    for (const QVariant &item : v.toList()) {
        if (item.typeId() != QMetaType::QString)
            return std::nullopt;
        out.append(item.toString());
    }
    return out;
}

void Preferences::setString(const QString &key, const QString &value)
{
    m_settings->setValue(key, value);
    changed();
}

void Preferences::setBool(const QString &key, bool value)
{
    m_settings->setValue(key, value);
    changed();
}

void Preferences::setInt(const QString &key, qint64 value)
{
    m_settings->setValue(key, value);
    changed();
}

void Preferences::setDouble(const QString &key, double value)
{
    m_settings->setValue(key, value);
    changed();
}

void Preferences::setStringList(const QString &key, const QStringList &value)
{
    m_settings->setValue(key, value);
    changed();
}

bool Preferences::contains(const QString &key) const { return m_settings->contains(key); }

void Preferences::remove(const QString &key)
{
    m_settings->remove(key);
    changed();
}

QStringList Preferences::keys() const { return m_settings->allKeys(); }

void Preferences::sync()
{
    m_fileWrite.cancel(); // written now
    m_settings->sync();
    checkSaved();
}

bool Preferences::takeSaveFailureNotice()
{
    if (!m_saveFailed || m_saveFailureTold)
        return false;
    m_saveFailureTold = true;
    return true;
}

bool Preferences::eventFilter(QObject *watched, QEvent *event)
{
    // The write QSettings schedules after each change: the coalesced write
    // that every change requested takes its place.
    if (watched == m_settings.get() && event->type() == QEvent::UpdateRequest)
        return true;
    return QObject::eventFilter(watched, event);
}

void Preferences::checkSaved()
{
    switch (m_settings->status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        noteSaveFailure(QFileInfo(path()).isDir() ? QStringLiteral("the preferences path is a folder")
                                                  : QStringLiteral("the preferences file cannot be written"));
        return;
    case QSettings::FormatError:
        // A damaged file is set aside and the store starts empty; it is
        // written anew on the next change.
        return;
    }
}

void Preferences::noteSaveFailure(const QString &reason)
{
    if (m_saveFailed)
        return;
    m_saveFailed = true;
    m_saveFailureReason = reason;
    qCWarning(lcPlatform).noquote() << "preferences will not be kept after this run:" << reason << "-" << path();
    Q_EMIT saveFailed(reason);
}

QString Preferences::path() const { return m_settings->fileName(); }
