#pragma once
#include <QJsonObject>
#include <QList>
#include <QString>

// One remembered car audio device.
struct KnownVehicle {
    QString id;
    QString name;
    QString type;

    // Values are taken in their text form; a missing id or type is empty and
    // a missing name is "Vehicle".
    static KnownVehicle fromJson(const QJsonObject &json);
    QJsonObject toJson() const;

    // The stored list: a JSON array of objects. Entries that are not objects
    // are skipped; anything unreadable gives an empty list.
    static QList<KnownVehicle> decodeList(const QString &text);
    static QString encodeList(const QList<KnownVehicle> &vehicles);

    bool operator==(const KnownVehicle &other) const = default;
};
