/*
 * Looks children up by object name and pins their size; unmatched names are skipped and scaled
 * fractions truncated.
 */
#include "mainwindow/picturesize.h"

#include <QWidget>

void fixPictureSizes(QWidget *form, std::initializer_list<PictureSize> sizes, float scale)
{
    for (const PictureSize &s : sizes) {
        if (QWidget *w = form->findChild<QWidget *>(QLatin1String(s.name)))
            w->setFixedSize(int(s.width * scale), int(s.height * scale));
    }
}
