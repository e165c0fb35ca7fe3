// The main window's pages and the dialogs it holds draw every picture at the
// picture's own aspect. A border image stretches to its widget, and rows laid
// out by stretch factors alone squash small buttons; run at 1920 x 1080
// (scale 1, where rows are tightest) and at 2560 x 1440.
#include "mainwindow/VimblyClientMain.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QtTest>

namespace {
// Each shown widget that draws a border image, against its picture.
QStringList squashedPictures(QWidget *top)
{
    static const QRegularExpression url(QStringLiteral("border-image:\\s*url\\(([^)]+)\\)"));
    QStringList faults;
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    widgets.prepend(top);
    for (QWidget *w : widgets) {
        if (!w->isVisible())
            continue;
        const QRegularExpressionMatch m = url.match(w->styleSheet());
        if (!m.hasMatch())
            continue;
        const QImage picture(m.captured(1));
        if (picture.isNull()) {
            faults << w->objectName() + QStringLiteral(": no picture ") + m.captured(1);
            continue;
        }
        // Sizes are design pixels times the scale, cut: one pixel either way.
        const long cross = long(w->width()) * picture.height() - long(w->height()) * picture.width();
        if (qAbs(cross) > qMax(picture.width(), picture.height()))
            faults << QStringLiteral("%1 in %2 is %3x%4 for a %5x%6 picture")
                          .arg(w->objectName(), top->objectName())
                          .arg(w->width())
                          .arg(w->height())
                          .arg(picture.width())
                          .arg(picture.height());
    }
    return faults;
}
} // namespace

class TstMainWindowPictures : public QObject {
    Q_OBJECT
private slots:
    void pages();
    void dialogs();
};

void TstMainWindowPictures::pages()
{
    VimblyClientMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    auto *stack = w.findChild<QStackedWidget *>("stackedWidget");
    QStringList faults;
    for (int page = 0; page < stack->count(); ++page) {
        stack->setCurrentIndex(page);
        QCoreApplication::processEvents();
        for (const QString &f : squashedPictures(&w))
            faults << QStringLiteral("page %1: %2").arg(page).arg(f);
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    // Design sizes times the scale: the bottom bar's 40, the share button's 180 x 48.
    const float s = w.scale();
    QCOMPARE(w.findChild<QWidget *>("btn_settings_3")->size(), QSize(int(40 * s), int(40 * s)));
    QCOMPARE(w.findChild<QWidget *>("btn_voice")->size(), QSize(int(40 * s), int(40 * s)));
    QCOMPARE(w.findChild<QWidget *>("btn_close")->size(), QSize(int(30 * s), int(30 * s)));
    QCOMPARE(w.findChild<QWidget *>("btn_screen_share")->size(), QSize(int(180 * s), int(48 * s)));
}

void TstMainWindowPictures::dialogs()
{
    VimblyClientMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    QStringList faults;
    int shown = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(top);
        if (!dialog)
            continue;
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog, hang::kBoundMs));
        faults << squashedPictures(dialog);
        dialog->hide();
        ++shown;
    }
    QVERIFY(shown >= 8);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
}

QTEST_MAIN(TstMainWindowPictures)
#include "tst_mainwindow_pictures.moc"
