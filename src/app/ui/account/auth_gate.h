#pragma once
#include "l10n/app_strings.h"
#include "platform/json.h"
#include "platform/scheduler.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <optional>

class AppScope;
class AuthState;
class BusyButton;
class FormField;
class LocaleState;
class PasswordMeter;
class PlainLabel;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The sign-in and sign-up panel of the Profile tab while signed out: the UI
// language, a switch between signing in and signing up, sign-in by e-mail or
// user name and password or by mainland China mobile number and SMS code,
// sign-up in three steps (account, taste, confirm), and the password reset
// sheet. Texts come from AppStrings, colours from ClmColors; text from the
// backend is shown as plain text. Nothing of it is stored: a new gate starts
// empty.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSmsCooldownS = 60;
    static constexpr qint64 kEmailCheckDelayMs = 450;
    static constexpr qint64 kStepFadeMs = 220;
    static constexpr int kMaxGenres = 8;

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
    int smsCooldown() const { return m_smsCooldown; }
    bool termsAccepted() const { return m_termsAccepted; }
    const QString &error() const { return m_error; }
    const std::optional<QString> &countryCode() const { return m_countryCode; }
    const std::optional<QString> &countryLabel() const { return m_countryLabel; }
    QString emailNote() const;
    bool emailTaken() const { return m_emailTaken; }
    const QStringList &genres() const { return m_genres; }
    const QList<JsonMap> &countries() const { return m_countries; }
    const QList<JsonMap> &genreOptions() const { return m_genreOptions; }
    bool metaLoaded() const { return m_metaLoaded; }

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
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static bool stillShown(const QPointer<AuthGate> &gate);
    static QCoro::Task<> _loadMeta(QPointer<AuthGate> self, AppScope *scope, AuthState *auth, QString locale);
    static QCoro::Task<> _submit(QPointer<AuthGate> self);
    static QCoro::Task<> _sendSms(QPointer<AuthGate> self, AuthState *auth, QString phone, QString purpose);
    static QCoro::Task<> _checkEmail(QPointer<AuthGate> self, AuthState *auth, QString checked);
    static QCoro::Task<> _pickCountry(QPointer<AuthGate> self, QList<JsonMap> countries, QString title, QString hint);
    void _onEmailChanged();
    void onSmsTick();
    AppStrings strings() const;

    void buildWidgets();
    // Puts the widgets of the current mode, variant and step into the body.
    void relayout(bool fade);
    // Brings every text, colour and enabled state up to date.
    void sync();
    void rebuildGenreChips();
    void crossFade(const QPixmap &previous, const QRect &where);

    AppScope *m_scope = nullptr;
    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;

    // Text fields (each owns its text for the gate's life).
    FormField *m_idField;
    FormField *m_passwordField;
    FormField *m_nameField;
    FormField *m_emailField;
    FormField *m_confirmField;
    FormField *m_usernameField;
    FormField *m_phoneField;
    FormField *m_codeField;

    // State.
    bool m_signUp = false;
    bool m_busy = false;
    bool m_termsAccepted = false;
    bool m_showPassword = false;
    bool m_showConfirm = false;
    bool m_usePhone = false;
    bool m_smsEnabled = false;
    int m_smsCooldown = 0;
    Timer m_smsTimer;
    int m_step = 0;
    QString m_error;
    std::optional<QString> m_countryCode;
    std::optional<QString> m_countryLabel;
    QString m_emailNoteKey;
    bool m_emailTaken = false;
    Timer m_emailTimer;
    QStringList m_genres;
    QList<JsonMap> m_countries;
    QList<JsonMap> m_genreOptions;
    bool m_metaLoaded = false;
    bool m_metaStarted = false;
    bool m_disposed = false;

    // Frame.
    QWidget *m_hero;
    QLabel *m_heroTitle;
    PlainLabel *m_heroSubtitle;
    QLabel *m_langCaption;
    QComboBox *m_langCombo;
    QWidget *m_segments;
    QPushButton *m_signInSegment;
    QPushButton *m_signUpSegment;
    QWidget *m_body;
    QVBoxLayout *m_bodyLayout;
    QWidget *m_banner;
    PlainLabel *m_bannerText;

    // Sign-in.
    BusyButton *m_forgotLink;
    BusyButton *m_continueButton;
    BusyButton *m_usePhoneLink;
    BusyButton *m_useEmailLink;
    BusyButton *m_sendCodeButton;

    // Sign-up.
    QWidget *m_stepper;
    QWidget *m_meterBox;
    PasswordMeter *m_meter;
    QLabel *m_meterHint;
    QLabel *m_countryCaption;
    QAbstractButton *m_countryTile;
    QLabel *m_genresCaption;
    QWidget *m_genreBox;
    QList<QAbstractButton *> m_genreChips;
    QWidget *m_reviewCard;
    QLabel *m_reviewTitle;
    PlainLabel *m_reviewLine;
    PlainLabel *m_reviewCountry;
    PlainLabel *m_reviewGenres;
    QWidget *m_termsRow;
    QCheckBox *m_termsBox;
    QLabel *m_termsLabel;
    QString m_hoveredLink;
    QWidget *m_navRow;
    BusyButton *m_backButton;
    BusyButton *m_primaryButton;
    QList<QWidget *> m_bodyWidgets;
};
