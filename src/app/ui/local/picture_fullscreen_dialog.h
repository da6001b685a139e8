#pragma once
#include "ui/kit/modal_overlay.h"

class PictureImageView;

// One picture over the whole window: a black panel, 8 from the window's
// edges, shaped to the picture, holding a zoomable PictureImageView. A click
// beside the panel or Escape closes it.
class PictureFullscreenDialog : public ModalOverlay {
    Q_OBJECT
public:
    static constexpr int kMargin = 8;

    static PictureFullscreenDialog *open(QWidget *context, const QString &path);

    PictureImageView *view() const { return m_view; }
    QWidget *panel() const { return m_panel; }

protected:
    void layoutPanel() override;
    QRect panelRect() const override;
    qint64 enterMs() const override { return 150; }
    qint64 exitMs() const override { return 100; }

private:
    PictureFullscreenDialog(QWidget *context, const QString &path);

    QWidget *m_panel;
    PictureImageView *m_view;
};
