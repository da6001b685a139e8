#pragma once
#include "domain/theme/clm_palette.h"
#include "platform/observable.h"

#include <QString>
#include <qcoro/qcorotask.h>

class ApiClient;

// The palette the user picked: restored at start (the preference, and the
// account's setting when signed in), saved locally and to the account;
// notifies so the views take its colours.
class ThemeState : public Observable {
    Q_OBJECT
public:
    explicit ThemeState(ApiClient *api, QObject *parent = nullptr);
    ~ThemeState() override;

    ApiClient *api() const { return m_api; }
    // The picked palette id as stored; may be one no palette has.
    const QString &uiTheme() const { return m_uiTheme; }
    const ClmPalette &palette() const { return paletteById(m_uiTheme); }

    QCoro::Task<> bootstrap();
    QCoro::Task<> setTheme(QString id);

private:
    ApiClient *m_api;
    QString m_uiTheme = QStringLiteral("bright");
};
