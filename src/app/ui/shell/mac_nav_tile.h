#pragma once
#include "ui/kit/icons.h"
#include "ui/kit/platform_theme.h"

#include <QAbstractButton>

// One sidebar row of the app shell: an 18 px icon and a 13 px label,
// highlighted in the theme's primary colour when selected. Enter presses it.
class MacNavTile : public QAbstractButton {
    Q_OBJECT
public:
    MacNavTile(const PlatformTheme &theme, Icons::Name icon, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool selected() const { return m_selected; }
    void setTheme(const PlatformTheme &theme);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    PlatformTheme m_theme;
    Icons::Name m_icon;
    bool m_selected = false;
};
