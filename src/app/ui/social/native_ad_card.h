#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include "platform/json.h"

#include <optional>
#include <qcoro/qcorotask.h>

class ApiClient;
class NetworkImage;
class PlainLabel;
class QLabel;

// One sponsored card for a placement (its slot): it asks the backend for an
// ad once it is shown and takes no space until one arrives; a click reports
// it and opens its link in the browser (http and https only).
class NativeAdCard : public QWidget {
    Q_OBJECT
public:
    explicit NativeAdCard(QString slot, QWidget *parent = nullptr);

    const QString &slot() const { return m_slot; }

    // The ad shown now; none until one arrived.
    const std::optional<JsonMap> &ad() const { return m_ad; }
    bool opening() const { return m_opening; }
    // A slot request is on its way.
    bool loading() const { return m_loading; }
    // Handles a click on the card (as a click or Enter does).
    void open();
    // The picture, or null while the megaphone box stands in for it.
    NetworkImage *picture() const { return m_picture; }
    QWidget *megaphone() const { return m_megaphone; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Asks for an ad while the card holds none (on insertion and whenever
    // what it depends on notifies).
    void loadIfEmpty();
    static QCoro::Task<> load(QPointer<NativeAdCard> self);
    static QCoro::Task<> openAd(QPointer<NativeAdCard> self);
    void build();
    void restyle();

    QString m_slot;
    ApiClient *m_api = nullptr;
    std::optional<JsonMap> m_ad;
    bool m_loading = false;
    bool m_opening = false;

    NetworkImage *m_picture = nullptr;
    QWidget *m_megaphone = nullptr;
    QLabel *m_badge = nullptr;
    PlainLabel *m_title = nullptr;
    PlainLabel *m_description = nullptr;
    QLabel *m_open = nullptr;
};
