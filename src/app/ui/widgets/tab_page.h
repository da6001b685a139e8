#pragma once
#include "l10n/app_strings.h"

#include <QWidget>

class PlainLabel;
class QVBoxLayout;

// The frame of a tab screen: its title and the line under it on the
// palette's background, with the content below them.
class TabPage : public QWidget {
    Q_OBJECT
public:
    // The texts are looked up in the UI language; an empty subtitle key
    // leaves the line out.
    TabPage(const QString &titleKey, const QString &subtitleKey, QWidget *parent = nullptr);

    QString title() const;
    QString subtitle() const;
    // Where the screen's own content goes, below the title.
    QVBoxLayout *body() const { return m_body; }

protected:
    AppStrings strings() const { return m_strings; }

private:
    AppStrings m_strings;
    PlainLabel *m_title;
    PlainLabel *m_subtitle;
    QVBoxLayout *m_body;
};
