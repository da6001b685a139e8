#pragma once
#include "core/platform_theme.h"
#include "l10n/app_strings.h"

#include <QRect>
#include <QVector>
#include <QWidget>

// The app shell: a sidebar with the six tabs in two sections and the creator
// studio link, and the selected tab's content. This first form shows the tab
// names, the palette and the UI language; the tab screens come later.
class AppShell : public QWidget {
    Q_OBJECT
public:
    explicit AppShell(QWidget *parent = nullptr);

    int tab() const { return m_tab; }
    void selectTab(int tab);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Tile {
        QRect rect;
        int tab; // -1: the studio link
    };

    void paintSidebar(QPainter &p, const QRect &area);
    void paintContent(QPainter &p, const QRect &area);

    AppStrings m_strings;
    PlatformTheme m_theme;
    QString m_paletteName;
    QString m_paletteDescription;
    bool m_eco = false;
    int m_tab = 0;
    QVector<Tile> m_tiles;
};
