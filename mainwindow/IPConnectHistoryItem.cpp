/*
 * Composes the row's text once, on construction, and keeps only the version cut to fit, which is
 * what shownText returns.
 */
#include "mainwindow/IPConnectHistoryItem.h"

#include "mainwindow/screenside.h"
#include "ui_IPConnectHistoryItem.h"

#include <QFontMetrics>

IPConnectHistoryItem::IPConnectHistoryItem(QWidget *parent, const IPConnectData &data)
    : QWidget(parent), ui(new Ui::IPConnectHistoryItem)
{
    ui->setupUi(this);
    setWindowTitle(QString());
    m_scale = sideScale();
    const int textWidth = scaledBySideF(240);
    QFont f = ui->label->font();
    // At least 1, because Qt rejects a pixel size of zero. The font must be final before the text
    // is measured and cut below.
    f.setPixelSize(qMax(1, int(12 * m_scale)));
    f.setWeight(QFont::Normal);
    ui->label->setFont(f);
    // The name comes from a receiver: never rich text.
    ui->label->setTextFormat(Qt::PlainText);
    ui->label->setText(QFontMetrics(f).elidedText(rowText(data), Qt::ElideRight, textWidth));
}

IPConnectHistoryItem::~IPConnectHistoryItem()
{
    delete ui;
}

QString IPConnectHistoryItem::rowText(const IPConnectData &data)
{
    // A name of blanks counts as missing; any other name is shown untrimmed.
    if (data.name.trimmed().isEmpty())
        return QStringLiteral("%1 ").arg(data.ip);
    // Both values go in at once, so a "%2" inside the address is not replaced by the name.
    return QStringLiteral("%1 (%2)").arg(data.ip, data.name);
}

QString IPConnectHistoryItem::shownText() const
{
    return ui->label->text();
}
