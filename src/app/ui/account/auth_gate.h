#pragma once
#include "l10n/app_strings.h"
#include "platform/json.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class AppScope;
class AuthFields;
class AuthHeader;
class AuthState;
class BusyButton;
class CountrySheet;
class EmailCheck;
class ForgotSheet;
class FormField;
class LocaleState;
class PlainLabel;
class QVBoxLayout;
class SignUpSteps;
class SmsCodeRow;
class ErrorBanner;

// The sign-in and sign-up panel of the Profile tab while signed out: the UI
// language, a switch between signing in and signing up, sign-in by e-mail or
// user name and password or by mainland China mobile number and SMS code,
// sign-up in three steps (account, taste, confirm), and the password reset
// sheet. Texts come from AppStrings, colours from ClmColors; text from the
// backend is shown as plain text. A change of language, palette or eco mode
// re-labels and re-colours it in place: typed text, the step, focus, open
// sheets, errors and a running SMS countdown stay. Nothing of it is stored:
// a new gate starts empty.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSmsCooldownS = 60;
    static constexpr qint64 kEmailCheckDelayMs = 450;
    static constexpr qint64 kStepFadeMs = 220;
    static constexpr int kMaxGenres = 8;
    // The form's column: side margins, widest width (the profile column less
    // the margins) and the room between its rows. Sheets opened from the
    // form line up with it.
    static constexpr int kFormMargin = 28;
    static constexpr int kFormWidth = 560 - 2 * kFormMargin;
    static constexpr int kFormSpacing = 14;

    explicit AuthGate(QWidget *parent = nullptr);
    ~AuthGate() override;

    // Called by the owner when it stops showing the gate: timers stop and
    // replies that arrive later change nothing.
    void dispose();
    bool isDisposed() const { return m_disposed; }

    // Password strength, 0 to 4, of the password as typed.
    static int _passwordScore(const QString &password);
    // The string key of the hint for a score.
    static QString _passwordHint(int score);
    // The country to preselect: the backend's detected country when it has
    // two letters, else the locale's country, else one for its language.
    static QString _initialCountry(const QString &detected, const QString &locale);

    // The form's state.
    bool signUp() const { return m_signUp; }
    bool busy() const { return m_busy; }
    int step() const { return m_step; }
    bool usePhone() const { return m_usePhone; }
    bool smsEnabled() const { return m_smsEnabled; }
    int smsCooldown() const;
    bool termsAccepted() const { return m_termsAccepted; }
    const QString &error() const { return m_error; }
    const std::optional<QString> &countryCode() const { return m_countryCode; }
    const std::optional<QString> &countryLabel() const { return m_countryLabel; }
    QString emailNote() const;
    bool emailTaken() const;
    const QStringList &genres() const { return m_genres; }
    const QList<JsonMap> &countries() const { return m_countries; }
    const QList<JsonMap> &genreOptions() const { return m_genreOptions; }
    bool metaLoaded() const { return m_metaLoaded; }
    // The sign-up options were asked for and the answer (or failure) is in.
    bool metaSettled() const { return m_metaSettled; }
    // The sheets this form opened, while they are open.
    CountrySheet *countrySheet() const;
    ForgotSheet *forgotSheet() const;

    // What the controls do.
    void setMode(bool signUp);
    void setUsePhone(bool usePhone);
    void submit();
    void next();
    void back();
    void requestSms();
    void openForgot();
    void openCountryPicker();
    void chooseCountry(const JsonMap &entry);
    void toggleGenre(const QString &slug);
    void setTermsAccepted(bool accepted);
    void openTerms();
    void openPrivacy();

    // The step-1 check: the first failing rule's message, or empty.
    QString _stepOneCheck() const;

Q_SIGNALS:
    // The form changed (for views and tests that follow it).
    void stateChanged();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static bool stillShown(const QPointer<AuthGate> &gate);
    static QCoro::Task<> _loadMeta(QPointer<AuthGate> self, AppScope *scope, AuthState *auth, QString locale);
    static QCoro::Task<> _submit(QPointer<AuthGate> self);
    static QCoro::Task<> _sendSms(QPointer<AuthGate> self, AuthState *auth, QString phone, QString purpose);
    static QCoro::Task<> _pickCountry(QPointer<AuthGate> self, QList<JsonMap> countries, QString title, QString hint);
    AppStrings strings() const;
    QString locale() const;
    // The string key of the step-1 rule that fails, or empty.
    QString stepOneCheckKey() const;
    // The string key of the first check of the current form that fails
    // before anything is sent, or empty.
    QString submitCheckKey() const;
    // Shows one of our own messages; it follows a change of language.
    void showError(const QString &key);
    // Scrolls the error banner into view when it shows.
    void revealError();

    void buildWidgets();
    // Puts the widgets of the current mode, variant and step into the body.
    void relayout(bool fade);
    // Brings every text, colour and enabled state up to date.
    void sync();

    AppScope *m_scope = nullptr;
    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;

    // Text fields (each owns its text for the gate's life), kept by m_fields.
    AuthFields *m_fields;
    FormField *m_idField;
    FormField *m_passwordField;
    FormField *m_nameField;
    FormField *m_emailField;
    FormField *m_confirmField;
    FormField *m_usernameField;
    SmsCodeRow *m_smsRow;

    // State.
    bool m_signUp = false;
    bool m_busy = false;
    bool m_termsAccepted = false;
    bool m_usePhone = false;
    bool m_smsEnabled = false;
    int m_step = 0;
    QString m_error;
    QString m_errorKey; // set while the error is one of our own texts
    std::optional<QString> m_countryCode;
    std::optional<QString> m_countryLabel;
    EmailCheck *m_emailCheck;
    QStringList m_genres;
    QList<JsonMap> m_countries;
    QList<JsonMap> m_genreOptions;
    bool m_metaLoaded = false;
    bool m_metaStarted = false;
    bool m_metaSettled = false;
    bool m_disposed = false;
    QPointer<CountrySheet> m_countrySheet;
    QPointer<ForgotSheet> m_forgotSheet;

    // Frame.
    AuthHeader *m_header;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    ErrorBanner *m_banner;

    // Sign-in.
    BusyButton *m_forgotLink;
    BusyButton *m_continueButton;
    BusyButton *m_usePhoneLink;
    BusyButton *m_useEmailLink;

    // Sign-up.
    SignUpSteps *m_steps;
    QList<QWidget *> m_bodyWidgets;
    // The header and the body's controls of the current mode, top to bottom.
    QList<QWidget *> m_tabRoots;
};
