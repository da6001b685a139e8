#pragma once
#include "domain/cache/cache_kind.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

// Whether the cloud bar's track is cached: a dot and a word ("cached",
// "preview" or "online") in the matching colour.
class CacheStatusDot : public QWidget {
public:
    explicit CacheStatusDot(QWidget *parent);

    void sync(std::optional<CacheKind> kind);
    QString text() const { return m_text; }
    QColor color() const { return m_color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_text;
    QColor m_color;
    QFont m_font;
};
