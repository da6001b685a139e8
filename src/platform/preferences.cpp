#include "preferences.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QFile>
#include <QHash>
#include <QJsonObject>
#include <QSet>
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

// Damaged files found by a store as it is made, or by the format's read
// function when the file changed on disk before a write; the store of that
// file picks them up. Keyed by the file's absolute path.
struct DamagedFiles {
    QHash<QString, QString> keptAs; // set aside, not yet seen by the store
    // Damaged files that could not be set aside: never written over in this
    // process, so what they hold stays for someone to look at.
    QSet<QString> keptInPlace;
};

DamagedFiles &damagedFiles()
{
    static DamagedFiles files;
    return files;
}

// The name a damaged file is kept under: "<file>.damaged", or the first free
// one of "<file>.damaged-2" … "-99" when copies kept earlier hold it. Empty
// when none is free.
QString freeKeptName(const QString &path)
{
    const QString base = path + QStringLiteral(".damaged");
    const auto taken = [](const QString &name) {
        const QFileInfo info(name);
        return info.exists() || info.isSymLink();
    };
    if (!taken(base))
        return base;
    for (int n = 2; n < 100; ++n) {
        const QString name = base + QLatin1Char('-') + QString::number(n);
        if (!taken(name))
            return name;
    }
    return {};
}

// Moves the damaged file at `path` (absolute) aside, without replacing
// anything, and notes where it went; what cannot be moved is kept in place.
void setAside(const QString &path)
{
    if (damagedFiles().keptInPlace.contains(path))
        return; // known, and said already
    const QString kept = freeKeptName(path);
    // QFile::rename never replaces an existing file.
    if (!kept.isEmpty() && QFile::rename(path, kept)) {
        damagedFiles().keptAs.insert(path, kept);
        qCWarning(lcPreferences).noquote()
            << QStringLiteral("The preferences file %1 could not be read: the settings start empty, and the old file was kept as %2")
                   .arg(path, kept);
        return;
    }
    damagedFiles().keptInPlace.insert(path);
    qCWarning(lcPreferences).noquote()
        << QStringLiteral("The preferences file %1 could not be read, nor moved aside: the settings start empty, and nothing is written over that file in this run")
               .arg(path);
}

// The settings in `bytes` when they are what the store writes, a JSON
// object; nothing for anything else (empty or blank text is as damaged as a
// file cut short).
std::optional<QJsonObject> settingsIn(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// QSettings calls this while the store is made (the store has set a damaged
// file aside by then) and before a write when the file changed on disk since
// it was read, as when something else damaged it meanwhile.
bool readJson(QIODevice &device, QSettings::SettingsMap &map)
{
    const std::optional<QJsonObject> object = settingsIn(device.readAll());
    if (!object) {
        if (auto *file = qobject_cast<QFile *>(&device))
            setAside(QFileInfo(file->fileName()).absoluteFilePath());
        return false;
    }
    for (auto it = object->begin(); it != object->end(); ++it)
        map.insert(it.key(), it.value().toVariant());
    return true;
}

bool writeJson(QIODevice &device, const QSettings::SettingsMap &map)
{
    // Refused: QSettings then reports an access error and keeps the changes
    // in memory.
    if (auto *file = qobject_cast<QFileDevice *>(&device);
        file && damagedFiles().keptInPlace.contains(QFileInfo(file->fileName()).absoluteFilePath()))
        return false;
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
    : m_absolutePath(QFileInfo(path).absoluteFilePath())
{
    // A damaged file is set aside before QSettings reads it: QSettings would
    // take an empty one for an empty store and write over it, and after any
    // other it would report no failure to write for the rest of the run.
    if (QFileInfo(m_absolutePath).isFile()) {
        QFile file(m_absolutePath);
        const bool damaged = file.open(QIODevice::ReadOnly) && !settingsIn(file.readAll());
        file.close();
        if (damaged)
            setAside(m_absolutePath);
    }
    openSettings();
    if (QFileInfo(path).isDir())
        noteSaveFailure(QStringLiteral("the preferences path is a folder"));
    else
        checkSaved();
    m_constructed = true;
}

void Preferences::openSettings()
{
    // Over a file that another store of this process has open, QSettings
    // shares that store's data.
    auto settings = std::make_unique<QSettings>(m_absolutePath, jsonFormat());
    settings->installEventFilter(this);
    m_settings = std::move(settings);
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

bool Preferences::takeResetNotice()
{
    if (m_resetKeptAs.isEmpty() || m_resetTold)
        return false;
    m_resetTold = true;
    return true;
}

void Preferences::checkSaved()
{
    // A damaged file that the last read came upon.
    DamagedFiles &damaged = damagedFiles();
    if (const auto kept = damaged.keptAs.constFind(m_absolutePath); kept != damaged.keptAs.constEnd()) {
        const QString keptAs = *kept;
        damaged.keptAs.erase(kept);
        noteReset(keptAs);
    }
    if (damaged.keptInPlace.contains(m_absolutePath)) {
        noteSaveFailure(QStringLiteral("the damaged preferences file could not be moved aside"));
        return;
    }
    switch (m_settings->status()) {
    case QSettings::NoError:
        return;
    case QSettings::AccessError:
        noteSaveFailure(QFileInfo(path()).isDir() ? QStringLiteral("the preferences path is a folder")
                                                  : QStringLiteral("the preferences file cannot be written"));
        return;
    case QSettings::FormatError:
        // The file was damaged since it was read: it was set aside (above)
        // and written anew with the changes of this run. QSettings keeps
        // reporting that error and no other from then on, so a new one takes
        // over, with what is in memory.
        openSettings();
        return;
    }
}

void Preferences::noteSaveFailure(const QString &reason)
{
    if (m_saveFailed)
        return;
    m_saveFailed = true;
    m_saveFailureReason = reason;
    qCWarning(lcPreferences).noquote() << "preferences will not be kept after this run:" << reason << "-" << path();
    Q_EMIT saveFailed(reason);
}

void Preferences::noteReset(const QString &keptAs)
{
    m_resetKeptAs = keptAs;
    // Found while the store was made: nobody listens yet, resetKeptAs() tells.
    if (m_constructed)
        Q_EMIT settingsReset(keptAs);
}

QString Preferences::path() const { return m_settings->fileName(); }
