#include "ui/browse/discover_header.h"

#include <QLineEdit>
#include <QVBoxLayout>

DiscoverHeader::DiscoverHeader(std::function<void(QString)> submit, QWidget *parent)
    : QWidget(parent), m_submit(std::move(submit)), m_field(new QLineEdit(this))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_field);
    connect(m_field, &QLineEdit::returnPressed, this, [this]() {
        if (m_submit)
            m_submit(m_field->text());
    });
}
