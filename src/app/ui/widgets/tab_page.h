#pragma once
#include "l10n/app_strings.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

class LocaleState;
class PlainLabel;
class QVBoxLayout;

// The frame of a tab screen: its title and the line under it on the
// palette's background, with the content below them. It re-labels and
// re-colours itself when the language or the palette changes.
class TabPage : public QWidget {
    Q_OBJECT
public:
    // The texts are looked up in the UI language; an empty subtitle key
    // leaves the line out.
    TabPage(const QString &titleKey, const QString &subtitleKey, QWidget *parent = nullptr);

    // Where every tab's heading sits and how large it is drawn: a screen that
    // lays itself out (the Profile tab) puts its heading there too.
    static constexpr QMargins kMargins{40, 44, 40, 24};
    static constexpr int kTitleSize = 32;
    // The room between the heading (or the line under it) and the content.
    static constexpr int kTitleGap = 24;

    QString title() const;
    QString subtitle() const;
    // Where the screen's own content goes, below the title.
    QVBoxLayout *body() const { return m_body; }

protected:
    // The texts in the current UI language.
    AppStrings strings() const;

private:
    void restyle();

    QString m_titleKey;
    QString m_subtitleKey;
    QPointer<LocaleState> m_locale;
    PlainLabel *m_title;
    PlainLabel *m_subtitle;
    QVBoxLayout *m_body;
};
