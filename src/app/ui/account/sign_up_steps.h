#pragma once
#include "l10n/app_strings.h"
#include "platform/json.h"

#include "ui/account/tint_box.h"

#include <QAbstractButton>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QStringList>

#include <optional>

class BusyButton;
class PasswordMeter;
class PlainLabel;
class QCheckBox;

// The controls of the three sign-up steps besides the text fields: the
// stepper over them, the password meter and its hint (account), the country
// tile and the genre chips (taste), the review card and the terms (confirm),
// and the Back / Next row. Its widgets are children of the form's body,
// which places the ones of the step shown; the form hands them its state.
// They re-colour themselves on a restyle.
class SignUpSteps : public QObject {
    Q_OBJECT
public:
    // What the controls show.
    struct State {
        int step = 0;
        int passwordScore = 0;
        std::optional<QString> countryLabel;
        QStringList genres;
        QString reviewLine;
        bool termsAccepted = false;
        bool busy = false;
    };

    explicit SignUpSteps(QWidget *body);

    QWidget *stepper() const { return m_stepper; }
    QWidget *meterBox() const { return m_meterBox; }
    QWidget *countryCaption() const { return m_countryCaption; }
    QWidget *countryTile() const { return m_countryTile; }
    QWidget *genresCaption() const { return m_genresCaption; }
    QWidget *genreBox() const { return m_genreBox; }
    QWidget *reviewCard() const { return m_reviewCard; }
    QWidget *termsRow() const { return m_termsRow; }
    QWidget *navRow() const { return m_navRow; }
    // Every widget above, for hiding them all.
    QList<QWidget *> widgets() const;

    // One chip per genre offered (`slug`, `name`); the chips made before go.
    void setGenreOptions(const QList<JsonMap> &options);
    bool hasGenres() const { return !m_genreChips.isEmpty(); }

    void relabel(const State &state, const AppStrings &strings);

Q_SIGNALS:
    void countryRequested();
    void genreToggled(const QString &slug);
    void termsToggled(bool accepted);
    void termsOpened();
    void privacyOpened();
    void backRequested();
    void nextRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyColors();
    void relabelTerms();

    State m_state;
    AppStrings m_strings;
    QWidget *m_stepper;
    QWidget *m_meterBox;
    PasswordMeter *m_meter;
    QLabel *m_meterHint;
    QLabel *m_countryCaption;
    QAbstractButton *m_countryTile;
    QLabel *m_genresCaption;
    QWidget *m_genreBox;
    QList<QAbstractButton *> m_genreChips;
    TintBox *m_reviewCard;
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
};
