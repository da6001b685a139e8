#pragma once
#include <QList>
#include <QStringList>
#include <QWidget>

class ClmButton;
class PlainLabel;
class PlayerState;
class QMenu;
class QueueModel;
class VirtualList;

// The cloud player's play queue as a page: the entries in play order with the
// current one marked; each row plays, removes or (by its handle) moves its
// entry, and the app bar's menu sets the crossfade length. It keeps no state
// of its own and follows the player: a notification touches only the rows
// it changed (see QueueModel), so the page costs the same for 10 entries as
// for 50,000.
class QueueScreen : public QWidget {
    Q_OBJECT
public:
    // The crossfade lengths the menu offers, in milliseconds.
    static const QList<int> &crossfadeChoices();
    // "Crossfade off", "Crossfade 3s", …
    static QString crossfadeItemText(int ms);
    // The menu button's face: "XF 6s", or "XF" when off.
    static QString crossfadeFace(int ms);

    explicit QueueScreen(QWidget *parent = nullptr);
    ~QueueScreen() override;

    // Follows the player in place.
    void sync();

    VirtualList *list() const { return m_list; }
    QueueModel *model() const { return m_model; }
    ClmButton *crossfadeButton() const { return m_crossfade; }
    // The crossfade menu, built with its items marked.
    QMenu *crossfadeMenu();
    void chooseCrossfade(int ms);
    bool showsEmptyText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void restyle();
    void onMoved(int from, int to);
    void onButton(int row, int button);

    PlayerState *m_player = nullptr;
    ClmButton *m_back = nullptr;
    PlainLabel *m_title = nullptr;
    ClmButton *m_crossfade = nullptr;
    PlainLabel *m_empty = nullptr;
    QueueModel *m_model = nullptr;
    VirtualList *m_list = nullptr;
    QMenu *m_menu = nullptr;
};
