#pragma once
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSettings;

// The app's key-value preferences, kept in one file (QSettings, JSON format). Values are typed;
// a value stored with another type than the one asked for reads as absent,
// so the caller's default applies.
class Preferences {
public:
    // A store over the file at `path`.
    explicit Preferences(const QString &path);
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    // The process's store: the app's preferences file in the user's config folder,
    // unless a test has put another in its place.
    static Preferences &instance();
    static void setInstance(Preferences *preferences);

    std::optional<QString> getString(const QString &key) const;
    std::optional<bool> getBool(const QString &key) const;
    std::optional<qint64> getInt(const QString &key) const;
    std::optional<double> getDouble(const QString &key) const;
    std::optional<QStringList> getStringList(const QString &key) const;

    QString getString(const QString &key, const QString &fallback) const { return getString(key).value_or(fallback); }
    bool getBool(const QString &key, bool fallback) const { return getBool(key).value_or(fallback); }
    qint64 getInt(const QString &key, qint64 fallback) const { return getInt(key).value_or(fallback); }
    double getDouble(const QString &key, double fallback) const { return getDouble(key).value_or(fallback); }

    void setString(const QString &key, const QString &value);
    void setBool(const QString &key, bool value);
    void setInt(const QString &key, qint64 value);
    void setDouble(const QString &key, double value);
    void setStringList(const QString &key, const QStringList &value);

    bool contains(const QString &key) const;
    void remove(const QString &key);
    QStringList keys() const;
    // Writes pending changes to the file now (they are written soon anyway).
    void sync();
    QString path() const;

private:
    std::unique_ptr<QSettings> m_settings;
};
