#include "ui/social/native_ad_card.h"

NativeAdCard::NativeAdCard(QString slot, QWidget *parent) : QWidget(parent), m_slot(std::move(slot))
{
    setObjectName(QStringLiteral("NativeAdCard"));
    hide();
}
