#pragma once
#include "l10n/app_strings.h"

#include <QWidget>

class PlainLabel;
class QComboBox;
class QLabel;
class QPushButton;

// The top of the sign-in panel: the hero band (badge, title, subtitle), the
// UI language drop-down and the switch between signing in and signing up.
// Texts come from AppStrings, colours from ClmColors; it re-colours itself on
// a restyle and is re-labelled by its owner.
class AuthHeader : public QWidget {
    Q_OBJECT
public:
    explicit AuthHeader(QWidget *parent = nullptr);

    // Texts in `strings`, the segment of the mode, the language shown.
    void relabel(const AppStrings &strings, bool signUp, const QString &locale);

    QComboBox *languageBox() const { return m_langCombo; }
    QString title() const;

Q_SIGNALS:
    void modeChosen(bool signUp);
    void languageChosen(const QString &code);

private:
    void applyColors();

    QWidget *m_hero;
    QLabel *m_heroTitle;
    PlainLabel *m_heroSubtitle;
    QLabel *m_langCaption;
    QComboBox *m_langCombo;
    QWidget *m_segments;
    QPushButton *m_signInSegment;
    QPushButton *m_signUpSegment;
};
