#pragma once
#include <QStringList>
#include <QWidget>

// One lyric line as karaoke tokens, centred and wrapped, size 18: all muted
// while the line is not active; on the active line the tokens up to the
// current one in the accent colour, the later ones in the foreground colour,
// the current one in weight 800. Each token takes its own direction.
class LyricsKaraokeLine : public QWidget {
    Q_OBJECT
public:
    explicit LyricsKaraokeLine(QWidget *parent = nullptr);

    void setTokens(const QStringList &tokens);
    void setState(bool active, int current);
    const QStringList &tokens() const { return m_tokens; }
    int current() const { return m_current; }
    bool active() const { return m_active; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Placed {
        int token;
        QRect rect;
    };
    QList<Placed> place(int width, int *height) const;
    QFont tokenFont(int weight) const;

    QStringList m_tokens;
    bool m_active = false;
    int m_current = -1;
};
