#include "ui/devices/cast_sheet.h"

#include "domain/cast/cast_session.h"
#include "ui/kit/bottom_sheet.h"

#include <QPointer>

CastSheet::Hooks &CastSheet::hooks()
{
    static Hooks installed;
    return installed;
}

CastSheet::CastSheet(std::optional<QString>, std::optional<QString>, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CastSheet"));
}

CastSheet::~CastSheet() = default;

QCoro::Task<> CastSheet::show(QWidget *context, std::optional<QString> path, std::optional<QString> title)
{
    BottomSheet::Options options;
    options.heightFactor = 0.75;
    QCoro::Task<QVariant> shown = BottomSheet::showModal(context, new CastSheet(path, title), options);
    co_await std::move(shown);
}
