#pragma once
#include "l10n/app_strings.h"
#include "ui/kit/icons.h"

#include "ui/widgets/button_keys.h"

#include <QAbstractButton>
#include <QList>
#include <QStringList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class AuthState;
class LocaleState;
class Picker;
class PlainLabel;
class QLabel;
class ThemeState;

// What the Profile tab lists besides the account itself: the tiles that open
// the other pages, the language and palette pickers and the account actions.
// The Profile screen places these; each follows the language, the palette and
// the account by itself.

// One row of the hub: a round badge with an icon, a title with a muted
// subtitle under it, and a chevron; clicking it (or Enter while focused)
// pushes its page on the navigator.
class ProfileTile : public PaintedButton {
    Q_OBJECT
public:
    enum class Badge { Accent, Secondary, Green };

    ProfileTile(Badge badge, Icons::Name icon, QWidget *parent = nullptr);

    Badge badge() const { return m_badge; }
    Icons::Name glyph() const { return m_icon; }
    // The texts: dotted keys looked up in the UI language, or fixed English.
    void setKeys(QString titleKey, QString subtitleKey);
    void setFixedTexts(QString title, QString subtitle);
    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    // Looks the keys up again (fixed texts stay).
    void relabel(const AppStrings &strings);
    // The page it pushes, made anew on each click.
    void setPage(std::function<QWidget *()> makePage) { m_makePage = std::move(makePage); }
    QWidget *makePage() const { return m_makePage ? m_makePage() : nullptr; }
    // The subtitle in the normal text colour on one line (muted by default).
    void setSubtitleStrong(bool strong);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Badge m_badge;
    Icons::Name m_icon;
    QString m_titleKey;
    QString m_subtitleKey;
    QString m_title;
    QString m_subtitle;
    bool m_fixed = false;
    bool m_strong = false;
    std::function<QWidget *()> m_makePage;
};

namespace ProfileTiles {
// The four tiles of the signed-out list (about, assistant, for you, history).
QList<ProfileTile *> signedOut(QWidget *parent);
// Tiles `first` to `last` (from 1) of the signed-in table, in its order.
QList<ProfileTile *> signedIn(int first, int last, QWidget *parent);
} // namespace ProfileTiles

// The UI-language drop-down: the six languages by their own names; choosing
// one sets LocaleState's code.
class UiLanguagePicker : public QWidget {
    Q_OBJECT
public:
    explicit UiLanguagePicker(QWidget *parent = nullptr);
    Picker *picker() const { return m_picker; }

private:
    void sync();

    LocaleState *m_locale = nullptr;
    QLabel *m_label = nullptr;
    Picker *m_picker = nullptr;
};

// The lyrics-language drop-down: the fourteen display languages, plus the
// account's value as an extra entry named by its code when it is none of them.
class LyricsLanguagePicker : public QWidget {
    Q_OBJECT
public:
    explicit LyricsLanguagePicker(QWidget *parent = nullptr);
    Picker *picker() const { return m_picker; }
    // The fourteen values, in the order shown.
    static const QStringList &values();

private:
    void sync();
    void choose(int index);

    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;
    QLabel *m_label = nullptr;
    Picker *m_picker = nullptr;
};

// The palette swatches, one per palette, the current one outlined in its accent.
class PalettePicker : public QWidget {
    Q_OBJECT
public:
    explicit PalettePicker(QWidget *parent = nullptr);
    // The swatches, in the palette list's order (named "swatch_<id>").
    QList<QAbstractButton *> swatches() const { return m_swatches; }

private:
    ThemeState *m_theme = nullptr;
    QList<QAbstractButton *> m_swatches;
};

// The end of the signed-in list: change password, sign out and the danger zone
// with account deletion.
class AccountActions : public QWidget {
    Q_OBJECT
public:
    explicit AccountActions(QWidget *parent = nullptr);

    // The account-deletion flow: the dialog asking for the password, then the
    // deletion; every error ends in a snack bar. Never fails.
    QCoro::Task<> confirmDeleteAccount();
    // Signs out, then empties the favourites; a failure ends in a snack bar.
    QCoro::Task<> signOut();

private:
    void restyle();
    AppStrings strings() const;
    // The widget whose removal ends the flows: the Profile page holding these
    // actions, else the actions themselves.
    QWidget *owner();

    AuthState *m_auth = nullptr;
    LocaleState *m_locale = nullptr;
    QAbstractButton *m_changePassword = nullptr;
    QAbstractButton *m_signOut = nullptr;
    QLabel *m_dangerHeading = nullptr;
    QWidget *m_dangerBox = nullptr;
    QLabel *m_deleteTitle = nullptr;
    QLabel *m_deleteSub = nullptr;
    QAbstractButton *m_delete = nullptr;
};
