#pragma once
#include <QWidget>

class AppStrings;
class ClmButton;
class PlainLabel;
class QAction;
class QMenu;

// The local player's top bar: back, the "Calimora" heading over the kind of
// the item, the queue button with its badge, and the menu.
class LocalPlayerTopBar : public QWidget {
    Q_OBJECT
public:
    explicit LocalPlayerTopBar(QWidget *parent = nullptr);

    void setItem(bool isVideo, int queueLength, bool drawerWanted);
    void setSwitches(bool gapless, bool hardwareDecode);
    void relabel(const AppStrings &s);

    ClmButton *backButton() const { return m_back; }
    ClmButton *queueButton() const { return m_queue; }
    ClmButton *menuButton() const { return m_menuButton; }
    QMenu *menu() const { return m_menu; }
    // The menu entry with `value` ("info", "lyrics", "subs", "clear_subs",
    // "gapless", "hwdec", "fullscreen").
    QAction *action(const QString &value) const;

Q_SIGNALS:
    void back();
    void toggleDrawer();
    void menuChosen(const QString &value, bool checked);

private:
    ClmButton *m_back;
    PlainLabel *m_brand;
    PlainLabel *m_kind;
    ClmButton *m_queue;
    ClmButton *m_menuButton;
    QMenu *m_menu;
};
