/*
 * Builds the strip once in the constructor, with a stretch at each end to keep picture and text
 * together in the middle; setText later swaps only the text.
 */
#include "widgets/CircleLoadingProgressBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMovie>

CircleLoadingProgressBar::CircleLoadingProgressBar(QWidget *parent)
    : QWidget(parent), pictureLabel(new QLabel(this)), textLabel(new QLabel(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->addStretch();
    layout->addWidget(pictureLabel, 0, Qt::AlignHCenter);
    layout->addWidget(textLabel, 0, Qt::AlignHCenter);
    layout->addStretch();

    // Started once and left running for the strip's life.
    movie = new QMovie(QStringLiteral(":/res/loader.gif"), QByteArray(), this);
    // The label does not own the movie; being a child of the strip, it is freed with it.
    pictureLabel->setMovie(movie);
    movie->start();

    textLabel->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: white"));
    textLabel->setText(tr("str_loading"));
}

CircleLoadingProgressBar::~CircleLoadingProgressBar() = default;

void CircleLoadingProgressBar::setText(const QString &text)
{
    textLabel->setText(text);
}
