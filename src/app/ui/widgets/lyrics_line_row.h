#pragma once
#include <QStringList>
#include <QWidget>

class LyricsKaraokeLine;
class PlainLabel;
class TweenAnimation;

// One row of the lyrics list: the main text (and the second text below it),
// or the line's karaoke tokens in word mode. The active row is bold in the
// accent colour over a faint accent background that fades in and out over
// 180 ms. A tap reports `tapped` (the panel seeks to the line's start).
class LyricsLineRow : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kDecorationMs = 180;

    explicit LyricsLineRow(int index, QWidget *parent = nullptr);

    int index() const { return m_index; }
    void setTexts(const QString &main, const QString &second);
    void setWordMode(bool on, const QStringList &tokens);
    void setActive(bool active);
    void setCurrentToken(int current);
    void applyColors();

    bool active() const { return m_active; }
    bool wordMode() const { return m_wordMode; }
    QString mainText() const;
    QString secondText() const;
    PlainLabel *mainLabel() const { return m_main; }
    PlainLabel *secondLabel() const { return m_second; }
    LyricsKaraokeLine *karaoke() const { return m_karaoke; }
    // How far the active background is faded in (0 … 1).
    double decoration() const { return m_decoration; }

Q_SIGNALS:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_index;
    bool m_active = false;
    bool m_wordMode = false;
    bool m_pressed = false;
    double m_decoration = 0;
    PlainLabel *m_main;
    PlainLabel *m_second;
    LyricsKaraokeLine *m_karaoke;
    TweenAnimation *m_fade;
};
