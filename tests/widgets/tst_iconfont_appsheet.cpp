// The compiled-in icon font on labels and buttons, and the two rules of the
// application's sheet that title strips and dialogs rely on.
#include "app/startup.h"
#include "widgets/IconHelper.h"
#include "tests/support/hangbound.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {
// Checks rendered pixels as well as properties, since a font or a sheet can be set and still not
// show. The first test puts glyphs on a label and a button through the icon helper and counts dark
// pixels to see that something was drawn. The second loads the application's sheet, grabs a dialog
// with a title strip and reads colours at chosen points. That sheet is global to the process, so
// the test clears it at its end.
int darkPixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100)
                ++n;
    return n;
}
} // namespace

class TestIconFontAppSheet : public QObject {
    Q_OBJECT
private slots:
    void glyphsOnLabelAndButton()
    {
        IconHelper icons(nullptr);
        // Given no parent, the helper attaches itself to the application object.
        QCOMPARE(icons.parent(), QCoreApplication::instance());
        QCOMPARE(icons.font().family(), QStringLiteral("FontAwesome"));
        QLabel label;
        QPushButton button;
        icons.setLabelIcon(&label, QChar(0xf011), 30);
        QCOMPARE(label.text(), QString(QChar(0xf011)));
        QCOMPARE(label.font().family(), QStringLiteral("FontAwesome"));
        QCOMPARE(label.font().pointSize(), 30);
        icons.setButtonIcon(&button, QChar(0xf00d), 12);
        QCOMPARE(button.text(), QString(QChar(0xf00d)));
        QCOMPARE(button.font().pointSize(), 12);
        // The helper has one font, which takes the size of each call: 30 for the label, then 12
        // for the button.
        QCOMPARE(icons.font().pointSize(), 12);  // the last size stays
        // A null label has to be tolerated; the test only needs this call to return.
        icons.setLabelIcon(nullptr, QChar(0xf011), 9);

        // The glyph is drawn from the icon font: a power sign fills many pixels.
        label.setStyleSheet(QStringLiteral("background: white; color: black;"));
        label.resize(80, 80);
        label.setAlignment(Qt::AlignCenter);
        // Black on white leaves a clear gap around the limit of 100. The label has 80 x 80 = 6400
        // pixels, and an empty one would have no dark pixels.
        QVERIFY(darkPixels(label.grab().toImage()) > 100);
        // font() gives back the family that was asked for, QFontInfo the one really in use, so
        // this notices a silent fallback to another font.
        QVERIFY(QFontInfo(label.font()).family() == QStringLiteral("FontAwesome"));
    }

    void titleStripAndDialogBorder()
    {
        loadStyleSheet(QStringLiteral("blue"));
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        // Keeps the strip 10 pixels away from the sides, so that the outermost columns of the
        // dialog show the dialog's own border.
        layout->setContentsMargins(10, 10, 10, 10);
        auto *title = new QWidget(&dialog);
        title->setObjectName(QStringLiteral("widget_title"));
        title->setAttribute(Qt::WA_StyledBackground);
        title->setFixedHeight(100);
        layout->addWidget(title);
        dialog.resize(300, 140);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, hang::kBoundMs));
        const QImage picture = dialog.grab().toImage();
        // Row 70 is half of the dialog's height of 140. The first and the last column are read, so
        // both sides must have the border colour.
        QCOMPARE(picture.pixelColor(0, 70).name(), QStringLiteral("#5cacee"));
        QCOMPARE(picture.pixelColor(picture.width() - 1, 70).name(), QStringLiteral("#5cacee"));
        const QImage strip = title->grab().toImage();
        // Reads the first and the last row of the strip, the two ends of its vertical colour
        // change.
        const QColor top = strip.pixelColor(50, 0), bottom = strip.pixelColor(50, strip.height() - 1);
        // A row at the end of a gradient needn't have exactly the end colour, so each channel may
        // be off by 2: red 0x1B is 27, and 25 to 29 pass.
        QVERIFY2(qAbs(top.red() - 0x1B) <= 2 && qAbs(top.green() - 0x89) <= 2 && qAbs(top.blue() - 0xCA) <= 2,
                 qPrintable(top.name()));
        QVERIFY2(qAbs(bottom.red() - 0x10) <= 2 && qAbs(bottom.green() - 0x77) <= 2 && qAbs(bottom.blue() - 0xB5) <= 2,
                 qPrintable(bottom.name()));
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(TestIconFontAppSheet)
#include "tst_iconfont_appsheet.moc"
