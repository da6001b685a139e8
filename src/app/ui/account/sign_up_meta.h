#pragma once
#include "platform/json.h"

#include <QList>
#include <QString>

#include <optional>

// The backend's options for the sign-up form, read from its reply: the
// countries to choose from (with the one to preselect), the genres offered,
// whether sign-in by SMS is offered and whether it is the default. Entries
// of a list that are not objects are dropped.
struct SignUpMeta {
    QList<JsonMap> countries;
    QList<JsonMap> genres;
    std::optional<JsonMap> initialCountry;
    std::optional<QString> sharePack;
    bool smsEnabled = false;
    bool phoneMode = false; // the backend asks for the mobile variant first

    static SignUpMeta parse(const JsonMap &reply, const QString &locale);

    // The country to preselect: the backend's detected country when it has
    // two letters, else the locale's country, else one for its language.
    static QString initialCountryCode(const QString &detected, const QString &locale);
    // A value's text form; empty for none and null.
    static QString textOf(const JsonValue &value);
};
