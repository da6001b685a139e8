#pragma once
#include "l10n/app_strings.h"
#include "ui/kit/icons.h"

#include <QAbstractButton>
#include <QList>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <functional>

class AuthState;

// What the Profile tab lists besides the account itself: the tiles that open
// the other pages, the language and palette pickers and the account actions.
// The Profile screen places these; each follows the language, the palette and
// the account by itself.

// One row of the hub: a round badge with an icon, a title with a muted
// subtitle under it, and a chevron; clicking it (or Enter while focused)
// pushes its page on the navigator.
class ProfileTile : public QAbstractButton {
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

    QSize sizeHint() const override;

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
};

// The lyrics-language drop-down: the fourteen display languages, plus the
// account's value as an extra entry named by its code when it is none of them.
class LyricsLanguagePicker : public QWidget {
    Q_OBJECT
public:
    explicit LyricsLanguagePicker(QWidget *parent = nullptr);
};

// The palette swatches, one per palette, the current one outlined in its accent.
class PalettePicker : public QWidget {
    Q_OBJECT
public:
    explicit PalettePicker(QWidget *parent = nullptr);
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
};
