// The main window and its volume popup on a 2560 x 1440 screen: the panel is
// 44 % of the longer side, and every design size grows with it.
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/VimblyClientMain.h"
#include "mainwindow/VimblyDeviceListView.h"
#include "mainwindow/widget_voice.h"
#include "widgets/MySlider.h"
#include "tests/support/hangbound.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QtTest>

class TstMainWindowScaled : public QObject {
    Q_OBJECT
private slots:
    void windowSize();
    void volumeScaleExample();
};

void TstMainWindowScaled::windowSize()
{
    QCOMPARE(QGuiApplication::primaryScreen()->geometry().size(), QSize(2560, 1440));
    VimblyClientMain w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w, hang::kBoundMs));
    // w = 1126: the window is 1146 x (1126 x 630 / 860 + 170), scale 1126 / 860.
    QCOMPARE(w.size(), QSize(1146, 994));
    QCOMPARE(w.scale(), float(1126 / 860.0));
    QCOMPARE(w.findChild<QWidget *>("widget_main")->size(), QSize(1126, 824));
    QCOMPARE(w.devicesWidget()->size(), QSize(1126, 772));
    QCOMPARE(w.findChild<QWidget *>("btn_shortcut")->size(), QSize(52, 52));
    QCOMPARE(w.findChild<QWidget *>("btn_share_pause")->minimumSize(), QSize(62, 62));
    QCOMPARE(w.findChild<QLabel *>("label_title")->font().pixelSize(), 23);
    QCOMPARE(w.devicesWidget()->listView()->rowHeight(), 80); // 60 x 2560 / 1920
    // The volume popup at the window's scale: 73 x 235, an 18-pixel label, a 23-pixel handle.
    widget_voice *voice = w.voiceWidget();
    QCOMPARE(voice->size(), QSize(73, 235));
    QCOMPARE(voice->findChild<QLabel *>("labelVol")->font().pixelSize(), 18);
    QVERIFY(voice->slider()->styleSheet().contains("height:23px;width:23px;border-radius:11px;"));
    QVERIFY(voice->slider()->styleSheet().contains("margin:-10px;}"));
    QCOMPARE(w.dialogPos(voice), QPoint(w.x() + (1146 - 73) / 2, int(w.y() + (994 - 150 * w.scale() - 235) * 0.5)));
}

void TstMainWindowScaled::volumeScaleExample()
{
    widget_voice voice;
    voice.setScale(1.5f);
    QCOMPARE(voice.findChild<QLabel *>("labelVol")->font().pixelSize(), 21);
    QCOMPARE(voice.size(), QSize(84, 270));
    QCOMPARE(voice.slider()->styleSheet(),
             QStringLiteral("QSlider::add-page:vertical {background: #DC4B29; border-radius:2px;}"
                            "QSlider::sub-page:vertical { background: #cccccc;border-radius:2px; }"
                            " QSlider::groove:vertical {border: 1px solid #999999; width:3px;border-radius:2px;}"
                            " QSlider::handle:vertical {height:27px;width:27px;border-radius:13px;"
                            "border:none;background:#DC4B29;margin:-12px;}"));
    voice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&voice, hang::kBoundMs));
    // The slider follows the pointer on the larger popup too.
    MySlider *slider = voice.slider();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() / 2, 0));
    QCOMPARE(slider->value(), 100);
    QCOMPARE(voice.valueText(), QStringLiteral("100"));
}

QTEST_MAIN(TstMainWindowScaled)
#include "tst_mainwindow_scaled.moc"
