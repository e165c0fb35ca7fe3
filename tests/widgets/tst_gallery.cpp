// One window with every styled control, as a form would build it, scaled by
// the style adapter: the scaled text is drawn larger, the tile shows its
// checked look. Set NORTAVIA_SCREENSHOT to a file name to keep a picture of it.
#include "widgets/IconHelper.h"
#include "widgets/NcFramelessHelper.h"
#include "widgets/QAnimationStackedWidget.h"
#include "widgets/StyleAdapter.h"
#include "widgets/VCombobox.h"
#include "widgets/VEditLine.h"
#include "widgets/VEditPlainText.h"
#include "widgets/VLabel.h"
#include "widgets/VPushButton.h"
#include "widgets/VSlider.h"
#include "widgets/VWidget.h"
#include "widgets/VWidgetButton.h"
#include "widgets/screenfactor.h"
#include "tests/support/hangbound.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGridLayout>
#include <QTest>

namespace {

// Rows of the picture that hold pixels darker than the background.
int inkHeight(const QImage &image)
{
    // -1 marks that no dark row has been found yet, so a blank picture gives 0. Lighter rows in
    // between count too: ink in rows 5 and 20 alone gives 16.
    int first = -1, last = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                if (first < 0)
                    first = y;
                last = y;
                // One dark pixel settles the row, so the rest of it is not read.
                break;
            }
    return first < 0 ? 0 : last - first + 1;
}

// Builds the controls with their sheets and lays them out in a grid of two columns. The controls
// are children of the window, so the raw pointers don't own them; they are there for the test to
// reach each control.
struct Gallery : QWidget {
    VLabel *title, *small;
    VPushButton *button;
    VWidgetButton *tile;
    VCombobox *box;
    VSlider *slider;
    VEditLine *line;
    VEditPlainText *plain;
    QAnimationStackedWidget *stack;
    QLabel *icon;

    Gallery() : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        setObjectName(QStringLiteral("gallery"));
        // The selector names this one object, so the grey background doesn't spread to the
        // controls inside.
        setStyleSheet(QStringLiteral("QWidget#gallery{background:#F0F0F0;}"));
        auto *grid = new QGridLayout(this);
        title = new VLabel(this);
        title->setText(QStringLiteral("Share screen"));
        // The size stands unindented on a line of its own, the form in which a label's sheet takes
        // a new size.
        title->setStyleSheet(QStringLiteral("color: #202020;\nfont-size: 20px;"));
        small = new VLabel(this);
        small->setText(QStringLiteral("Share screen"));
        // Text and sheet equal the title's, so a difference in drawn height can only come from the
        // scaling.
        small->setStyleSheet(QStringLiteral("color: #202020;\nfont-size: 20px;"));
        button = new VPushButton(this);
        button->setText(QStringLiteral("Connect"));
        button->setStyleSheet(QStringLiteral("QPushButton{\nfont-size: 16px;\nborder-radius: 8px;\ncolor: white;\n"
                                             "background: #DC4B29;\npadding: 6px 18px;\n}"));
        tile = new VWidgetButton(this);
        tile->setObjectName(QStringLiteral("tile"));
        tile->setMinimumSize(160, 90);
        // The unchecked border is just as wide but transparent, so the checked look changes its
        // colour without shifting the content.
        tile->setStyleSheet(QStringLiteral("QWidget#tile\n{\n\tbackground-color: #6D6D6D;\n\tborder-radius: 12px;\n"
                                           "\tborder:3px solid transparent;\n}\nQWidget#tile:checked\n{\n"
                                           "\tdefault-checked:true;\n\tborder:3px solid #009EA1;\n}"));
        box = new VCombobox(this);
        box->setObjectName(QStringLiteral("box"));
        box->addItems({QStringLiteral("1920 x 1080"), QStringLiteral("1280 x 720")});
        slider = new VSlider(this);
        slider->setOrientation(Qt::Horizontal);
        slider->setRange(0, 100);
        slider->setValue(40);
        // The slider only reports where it was clicked; this connection turns the report into a
        // new value. Without it the click in the test would not bring the value to 75.
        connect(slider, &VSlider::jumpClicked, slider, &QSlider::setValue);
        line = new VEditLine(this);
        line->setText(QStringLiteral("192.0.2.2"));
        line->setStyleSheet(QStringLiteral("color:#333333;font-size: 14px;"));
        plain = new VEditPlainText(this);
        plain->setPlainText(QStringLiteral("Notes"));
        plain->setStyleSheet(QStringLiteral("font-size: 14px;border-radius: 7px;border: 1px solid gray;"));
        plain->setFixedHeight(60);
        stack = new QAnimationStackedWidget(this);
        for (const char *c : {"#c02020", "#2040c0"}) {
            auto *page = new VWidget;
            // Lets Qt fill the page with the background from its sheet without the page painting
            // it itself.
            page->setAttribute(Qt::WA_StyledBackground);
            page->setStyleSheet(QStringLiteral("background:%1;").arg(QLatin1String(c)));
            stack->addWidget(page);
        }
        stack->setFixedSize(160, 60);
        icon = new QLabel(this);
        grid->addWidget(title, 0, 0);
        grid->addWidget(small, 0, 1);
        grid->addWidget(button, 1, 0);
        grid->addWidget(tile, 1, 1);
        grid->addWidget(box, 2, 0);
        grid->addWidget(slider, 2, 1);
        grid->addWidget(line, 3, 0);
        grid->addWidget(plain, 3, 1);
        grid->addWidget(stack, 4, 0);
        grid->addWidget(icon, 4, 1);
    }
};

} // namespace

class TestGallery : public QObject {
    Q_OBJECT
private slots:
    // Goes through the stages in the order they need: build the window, apply and scale the
    // sheets, show it, then compare rendered pixels. The pictures come from grab(), which renders
    // the widget itself, so other windows on the screen don't matter.
    void everyControlScaled()
    {
        Gallery g;
        IconHelper icons(nullptr);
        icons.setLabelIcon(g.icon, QChar(0xf26c), 28);  // a television
        g.box->applyStyleSheet();
        g.slider->applyStyleSheet();
        StyleAdapter *a = StyleAdapter::instance();
        // The title is scaled up by half; the second label stays as a reference.
        g.small->captureStyleTemplate(0);
        // Makes the title 20 x 1.5 = 30 pixels.
        a->scaleLabels(&g, 1.5f);
        // Comes after the pass over the whole window, so that the reference label ends at 20
        // pixels whatever that pass set. It works only because the label's template was captured
        // before.
        g.small->adaptFontSize(20);
        a->scalePushButtons(&g, 1.5f);
        a->scaleLineEdits(&g, 1.5f);
        a->scalePlainTextEdits(&g, 1.5f);
        // Declared after the window, so it is destroyed before the window it watches.
        NcFramelessHelper frameless;
        frameless.watch(&g);
        g.resize(640, 420);
        g.show();
        QVERIFY(QTest::qWaitForWindowExposed(&g, hang::kBoundMs));
        // Nothing in the test clicks the tile. It has to become checked through its sheet, which
        // may take effect only once the window is shown, hence the wait.
        QTRY_VERIFY_WITH_TIMEOUT(g.tile->isChecked(), hang::kBoundMs);

        const int big = inkHeight(g.title->grab().toImage());
        const int reference = inkHeight(g.small->grab().toImage());
        // The sizes are 30 to 20, a ratio of 1.5, but whole pixel rows blur it, so 1.3 is enough.
        // Multiplying keeps the test in integers: a reference of 15 rows needs at least 20.
        QVERIFY2(big * 10 >= reference * 13, qPrintable(QStringLiteral("%1 vs %2").arg(big).arg(reference)));
        // 16 pixels scaled by 1.5.
        QCOMPARE(g.button->styleSheet().contains(QStringLiteral("font-size: 24px;")), true);
        // Column 1 lies within the left border, which is 3 pixels wide, and half the height keeps
        // clear of the rounded corners.
        QCOMPARE(g.tile->grab().toImage().pixelColor(1, g.tile->height() / 2).name(), QStringLiteral("#009ea1"));
        QTest::mouseClick(g.slider, Qt::LeftButton, {}, QPoint(g.slider->width() * 3 / 4, g.slider->height() / 2));
        // The click is at three quarters of a range from 0 to 100. One step of slack covers the
        // rounding from pixels to values.
        QVERIFY(qAbs(g.slider->value() - 75) <= 1);

        // The pop-up list: the current item carries the selection background.
        g.box->showPopup();
        QTRY_VERIFY_WITH_TIMEOUT(g.box->view()->isVisible(), hang::kBoundMs);
        // The list sits in a pop-up window of its own, so that window is grabbed and not the
        // gallery.
        const QImage list = g.box->view()->window()->grab().toImage();
        const QRect current = g.box->view()->visualRect(g.box->view()->currentIndex());
        // visualRect() answers in viewport coordinates, while the picture starts at the pop-up's
        // corner, so the point is mapped. The 40 pixels to the right take it away from the middle
        // of the row, to hit background and not text.
        const QPoint inside = g.box->view()->viewport()->mapTo(g.box->view()->window(), current.center() + QPoint(40, 0));
        QCOMPARE(list.pixelColor(inside).name(), QStringLiteral("#cde8ff"));

        const QString out = QString::fromLocal8Bit(qgetenv("NORTAVIA_SCREENSHOT"));
        // Without the variable the string is empty and no file is written.
        if (!out.isEmpty()) {
            // Works on a copy, so out keeps its name for the second picture: shot.png gives
            // shot-list.png here and shot.png below.
            QVERIFY(list.save(QString(out).replace(QStringLiteral(".png"), QStringLiteral("-list.png"))));
            g.box->hidePopup();
            QVERIFY(g.grab().save(out));
        }
    }
};

QTEST_MAIN(TestGallery)
#include "tst_gallery.moc"
