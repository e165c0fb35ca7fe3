/*
 * Loads the icon font once at construction and then puts it, with a one-character text, on the
 * widgets handed in; an application object must already exist.
 */
#include "widgets/IconHelper.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>

IconHelper::IconHelper(QObject *) : QObject(QCoreApplication::instance())
{
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/res/fontawesome-webfont.ttf"));
    // A font that failed to load has id -1 and no families; iconFont then stays the default font.
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (!families.isEmpty())
        iconFont = QFont(families.first());
}

IconHelper::~IconHelper() = default;

void IconHelper::setLabelIcon(QLabel *label, QChar glyph, int pointSize)
{
    iconFont.setPointSize(pointSize);
    if (!label)
        return;
    label->setFont(iconFont);
    label->setText(QString(glyph));
}

void IconHelper::setButtonIcon(QPushButton *button, QChar glyph, int pointSize)
{
    iconFont.setPointSize(pointSize);
    if (!button)
        return;
    button->setFont(iconFont);
    button->setText(QString(glyph));
}
