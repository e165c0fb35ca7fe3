// The windows outside the main window and the main window's device pages, in
// English and in languages with longer or wider texts: every text a label or
// button shows fits it, an entry field's hint shows whole, texts on one row
// keep apart and off the window's edge, no text is a translation key, and
// every border image keeps its picture's aspect. With
// NORTAVIA_SHOT_DIR set, each window is saved there to be looked at.
#include "annotation/DrawBoardToolBar.h"
#include "annotation/DrawDesktopToolBar.h"
#include "annotation/DrawEraserToolBar.h"
#include "annotation/DrawPenStyleToolBar.h"
#include "annotation/DrawSuspendBall.h"
#include "dialogs/DialogAbout.h"
#include "dialogs/DialogGetShorCut.h"
#include "dialogs/DialogPassword.h"
#include "dialogs/DialogReconnect.h"
#include "dialogs/DialogSaveFile.h"
#include "dialogs/DialogShortcut.h"
#include "mainwindow/DevicesWidget.h"
#include "mainwindow/DevieceNotFoundWidget.h"
#include "preview/desktop_preview.h"
#include "preview/desktop_preview_toolbar.h"
#include "preview/desktop_preview_v2.h"
#include "update/UpdateMessageDialog.h"
#include "update/UpdateProgressDialog.h"
#include "tests/support/hangbound.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTranslator>

#include <functional>

namespace {

// Texts that look like a key rather than words: "keep_same_network", "ReconnectingTip01".
bool looksLikeKey(const QString &text)
{
    // Two shapes count as a key: words joined by underscores with no spaces, and a capitalised
    // word with a second capital inside and digits at the end. "Password" fits neither, and a text
    // with a space can't match at all.
    static const QRegularExpression key(QStringLiteral("^[A-Za-z][A-Za-z0-9]*(_[A-Za-z0-9]+)+$|^[A-Z][a-z]+[A-Z][A-Za-z]*[0-9]+$"));
    return key.match(text).hasMatch();
}

// Returns one message per fault instead of stopping at the first, each starting with where. The
// geometry is read from the live widgets, so top must be shown and laid out before the call.
QStringList faultsOf(QWidget *top, const QString &where)
{
    // The capture is the path between the brackets. It is matched against each widget's own style
    // sheet, so an image set by a parent's sheet is looked at on the parent.
    static const QRegularExpression url(QStringLiteral("border-image:\\s*url\\(([^)]+)\\)"));
    QStringList faults;
    QList<QWidget *> widgets = top->findChildren<QWidget *>();
    // findChildren leaves out top itself, whose own border image has to be checked too.
    widgets.prepend(top);
    for (QWidget *w : widgets) {
        // Hidden widgets, such as those on the other pages of a stack, have no layout worth
        // measuring.
        if (!w->isVisibleTo(top) || !w->isVisible())
            continue;
        const QString name = where + QLatin1Char(' ') + w->objectName();
        QString text;
        int room = 0;
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // A label showing a picture has no text to fit; the continue passes over its border
            // image as well.
            if (!label->pixmap(Qt::ReturnByValue).isNull())
                continue;
            // Rich text (a coloured receiver name) measured as the words it shows.
            text = QTextDocumentFragment::fromHtml(label->text()).toPlainText();
            const QRect r = label->contentsRect();
            if (!text.isEmpty() && label->wordWrap()) {
                // The text is wrapped at the label's width, so too many lines show as excess
                // height, and a single word wider than the label shows as excess width. room stays
                // 0 here, which keeps the one-line width check below from judging wrapped text.
                const QRect need = label->fontMetrics().boundingRect(r, Qt::TextWordWrap | label->alignment(), text);
                if (need.height() > r.height() || need.width() > r.width())
                    faults << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6")
                                  .arg(name, text).arg(need.width()).arg(need.height()).arg(r.width()).arg(r.height());
            } else if (!text.isEmpty()) {
                room = r.width();
                if (label->fontMetrics().height() > r.height())
                    faults << QStringLiteral("%1: \"%2\" %3 high, has %4")
                                  .arg(name, text).arg(label->fontMetrics().height()).arg(r.height());
            }
        } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
            text = button->text();
            room = button->width();
        }
        if (!text.isEmpty()) {
            if (looksLikeKey(text))
                faults << QStringLiteral("%1: raw key \"%2\"").arg(name, text);
            // For a text with line breaks the first line is the one measured.
            const int needed = w->fontMetrics().horizontalAdvance(text.split(QLatin1Char('\n')).first());
            if (room > 0 && needed > room)
                faults << QStringLiteral("%1: \"%2\" needs %3, has %4").arg(name, text).arg(needed).arg(room);
        }
        const QRegularExpressionMatch m = url.match(w->styleSheet());
        if (!m.hasMatch())
            continue;
        const QImage picture(m.captured(1));
        if (picture.isNull())
            continue;
        // Cross-multiplied aspects, 0 when they are equal. The allowance is the picture's longer
        // side, about one pixel of rounding: for a 100x50 picture a 41x20 widget gives 2050 - 2000
        // = 50 and passes, while 43x20 gives 2150 - 2000 = 150, over 100, and is reported.
        const long cross = long(w->width()) * picture.height() - long(w->height()) * picture.width();
        if (qAbs(cross) > qMax(picture.width(), picture.height()))
            faults << QStringLiteral("%1 is %2x%3 for a %4x%5 picture")
                          .arg(name)
                          .arg(w->width())
                          .arg(w->height())
                          .arg(picture.width())
                          .arg(picture.height());
    }
    // A hint in an entry field shows whole.
    for (QWidget *w : widgets) {
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (!edit || !edit->isVisible() || edit->placeholderText().isEmpty())
            continue;
        // QLineEdit's own initStyleOption is protected, so the option is filled in by hand to ask
        // the style for the same contents rectangle. A frameless field must pass line width 0, or
        // the style would take off a border that isn't drawn.
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        const QMargins m = edit->textMargins();
        // The line edit keeps 2 pixels of its own on either side of the text.
        const int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width()
                         - m.left() - m.right() - 4;
        // With contents 200 wide and text margins of 30 and 10, the hint has 200 - 30 - 10 - 4 =
        // 156 pixels.
        const int needed = edit->fontMetrics().horizontalAdvance(edit->placeholderText());
        if (needed > room)
            faults << QStringLiteral("%1 %2: hint \"%3\" needs %4, has %5")
                          .arg(where, edit->objectName(), edit->placeholderText())
                          .arg(needed)
                          .arg(room);
    }
    // A label's words as drawn, in top's coordinates.
    auto drawnText = [top](QLabel *label) {
        // The label's rectangle is often much wider than its words, so the text's size is placed
        // inside it by the label's alignment, mirrored for right-to-left layouts. The raw text is
        // measured as one line, so callers must pass only plain, unwrapped labels.
        const QSize size = label->fontMetrics().size(Qt::TextSingleLine, label->text());
        const QRect r = QStyle::alignedRect(label->layoutDirection(), QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
                                            size, label->contentsRect());
        return QRect(label->mapTo(top, r.topLeft()), r.size());
    };
    QList<QLabel *> plainLabels;
    for (QWidget *w : widgets) {
        auto *label = qobject_cast<QLabel *>(w);
        // Wrapped text, pictures and anything with a "<" are left out, because drawnText would
        // measure markup as if it were words.
        if (label && label->isVisible() && !label->wordWrap() && !label->text().isEmpty()
            && label->pixmap(Qt::ReturnByValue).isNull() && !label->text().contains(QLatin1Char('<')))
            plainLabels << label;
    }
    // Two texts on one row keep a gap between them, and a text keeps off the window's edge.
    for (int i = 0; i < plainLabels.size(); ++i) {
        const QRect a = drawnText(plainLabels[i]);
        // The text must lie at least 4 pixels in from the left and right edges; at the top and
        // bottom it only has to stay inside.
        if (!top->rect().adjusted(4, 0, -4, 0).contains(a))
            faults << QStringLiteral("%1: %2 \"%3\" at the window's edge").arg(where, plainLabels[i]->objectName(), plainLabels[i]->text());
        for (int j = i + 1; j < plainLabels.size(); ++j) {
            const QRect b = drawnText(plainLabels[j]);
            // Rectangles intersect only if they also share some height, so texts on different rows
            // never match. With a ending at pixel 99, a text starting at 101 is reported and one
            // starting at 102 passes: two free pixels are the least allowed.
            if (a.adjusted(-2, 0, 2, 0).intersects(b))
                faults << QStringLiteral("%1: %2 touches %3").arg(where, plainLabels[i]->objectName(), plainLabels[j]->objectName());
        }
    }
    // Two texts side by side must not share pixels.
    QList<QWidget *> texts;
    // This pass compares whole widget rectangles rather than drawn words, so it also covers
    // buttons and the wrapped or rich labels left out above.
    for (QWidget *w : widgets) {
        auto *label = qobject_cast<QLabel *>(w);
        auto *button = qobject_cast<QAbstractButton *>(w);
        if (w->isVisible() && ((label && !label->text().isEmpty()) || (button && !button->text().isEmpty())))
            texts << w;
    }
    for (int i = 0; i < texts.size(); ++i)
        for (int j = i + 1; j < texts.size(); ++j) {
            const QRect a(texts[i]->mapTo(top, QPoint()), texts[i]->size());
            const QRect b(texts[j]->mapTo(top, QPoint()), texts[j]->size());
            // A text widget inside another one overlaps it by design, so such pairs are exempt.
            // Rectangles that merely touch don't intersect.
            if (a.intersects(b) && !texts[i]->isAncestorOf(texts[j]) && !texts[j]->isAncestorOf(texts[i]))
                faults << QStringLiteral("%1: %2 overlaps %3")
                              .arg(where, texts[i]->objectName(), texts[j]->objectName());
        }
    return faults;
}

} // namespace

// Runs windows() once per language. Each window goes through look(), which adds its faults to
// m_faults, and the row is judged once at the end, so a single run lists the faults of every
// window in that language.
class TestWindowsLook : public QObject {
    Q_OBJECT

    QStringList m_faults;
    // Language of the current row; it starts each fault message and each saved picture's name.
    QString m_code;

    // A QVERIFY failing in here returns from look() only: the row is marked as failed, but
    // windows() carries on with the next window.
    void look(QWidget *w, const QString &name)
    {
        // A window its caller has already shown keeps the state it was given, and a dialog looked
        // at twice is not shown again.
        if (!w->isVisible())
            w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w, hang::kBoundMs));
        // Lets pending layout and paint events run, so that faultsOf reads final sizes.
        QCoreApplication::processEvents();
        m_faults << faultsOf(w, m_code + QLatin1Char(' ') + name);
        const QString dir = qEnvironmentVariable("NORTAVIA_SHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            // Names look like "ru_about.png", so the languages don't overwrite one another.
            QVERIFY(w->grab().save(dir + QLatin1Char('/') + m_code + QLatin1Char('_') + name + QStringLiteral(".png")));
        }
    }

private slots:
    void initTestCase() { QCoreApplication::setApplicationName(QStringLiteral("nortaviaClient")); }

    void windows_data()
    {
        QTest::addColumn<QString>("code");
        for (const char *code : {"en", "ru", "zh", "es", "pl", "pt", "vi", "id", "ja", "tw"})
            QTest::newRow(code) << QString::fromLatin1(code);
    }
    void windows()
    {
        QFETCH(QString, code);
        m_code = code;
        m_faults.clear();
        // Installed before any window below is built, because tr() looks a text up at the moment
        // it is called. The windows live in inner blocks and are gone before t is.
        QTranslator t;
        QVERIFY(t.load(QStringLiteral(":/lang/%1.qm").arg(code)));
        QCoreApplication::installTranslator(&t);

        {
            DialogPassword password;
            // Queued before showDialog, so it runs from the event loop once the dialog is up, and
            // reject() then closes it. With password as its context the timer can't fire after the
            // dialog is destroyed.
            QTimer::singleShot(0, &password, [&] {
                look(&password, QStringLiteral("password_input"));
                auto *stack = password.findChild<QStackedWidget *>(QStringLiteral("stackedWidget"));
                // Starts at 1, since the page shown on opening was already taken as
                // password_input.
                for (int page = 1; page < stack->count(); ++page) {
                    stack->setCurrentIndex(page);
                    look(&password, QStringLiteral("password_page%1").arg(page));
                }
                password.reject();
            });
            password.showDialog(QStringLiteral("127.0.0.1"), QStringLiteral("Meeting room 3"), QString(), false);
        }
        {
            DialogReconnect reconnect;
            reconnect.setReconnecting(true);
            for (int i = 0; i < 3; ++i)
                reconnect.showReconnectCount();
            look(&reconnect, QStringLiteral("reconnect"));
        }
        {
            DialogSaveFile save;
            save.showMessage(QStringLiteral("Meeting room 3"), QStringLiteral("Quarterly report 2026.pdf"));
            look(&save, QStringLiteral("savefile"));
        }
        {
            DialogShortcut keys;
            look(&keys, QStringLiteral("shortcut"));
            DialogGetShorCut capture;
            capture.setShortcutText(QStringLiteral("Ctrl+Alt+S"));
            look(&capture, QStringLiteral("keycapture"));
        }
        {
            // As on a Wayland desktop: the line on what the hot keys reach.
            const QByteArray wayland = qgetenv("WAYLAND_DISPLAY");
            // Set only while the dialog is constructed and put back before look(), so what depends
            // on it has to be decided in the constructor. A null value means the variable was not
            // set at all, which is why it is then unset rather than set to an empty string.
            qputenv("WAYLAND_DISPLAY", "wayland-look");
            DialogShortcut keys;
            if (wayland.isNull())
                qunsetenv("WAYLAND_DISPLAY");
            else
                qputenv("WAYLAND_DISPLAY", wayland);
            look(&keys, QStringLiteral("shortcut_wayland"));
        }
        {
            DialogAbout about;
            look(&about, QStringLiteral("about"));
        }
        {
            UpdateMessageDialog message;
            // The server's JSON reply is handed straight to the slot; its text carries an escaped
            // space, %20, as part of the sample.
            message.Slot_EventNewVersion("{\"code\":0,\"needUpdate\":true,\"versionCode\":\"442\","
                                         "\"force_update\":false,\"updateInfo\":\"Version%207.6.0901\"}");
            look(&message, QStringLiteral("update_message"));
            UpdateProgressDialog progress;
            progress.EventDownloadStart();
            // 1572864 is half of 3145728, so the dialog is looked at halfway through a download.
            progress.EventDownloadProgress(1572864, 3145728);
            look(&progress, QStringLiteral("update_progress"));
            // The same dialog is moved on to its failure state and measured again, as the new text
            // has to fit the same window.
            progress.EventCheckingFileFailed();
            look(&progress, QStringLiteral("update_check_failed"));
        }
        {
            desktop_preview_v2 preview;
            preview.showNormal();
            look(&preview, QStringLiteral("preview_v2"));
            preview.showToolBar();
            look(preview.toolBar(), QStringLiteral("preview_toolbar"));
            desktop_preview shot;
            shot.showNormal();
            look(&shot, QStringLiteral("screenshot"));
        }
        {
            // The address entry of the two device pages, at the design scale.
            DevicesWidget devices;
            devices.setScale(1.0f);
            look(&devices, QStringLiteral("devices_page"));
            DevieceNotFoundWidget notFound;
            notFound.setScale(1.0f);
            look(&notFound, QStringLiteral("no_device_page"));
        }
        {
            DrawBoardToolBar board;
            look(&board, QStringLiteral("board_toolbar"));
            DrawPenStyleToolBar pen;
            look(&pen, QStringLiteral("pen_toolbar"));
            DrawEraserToolBar eraser;
            look(&eraser, QStringLiteral("eraser_toolbar"));
            DrawDesktopToolBar desktop;
            look(&desktop, QStringLiteral("ball_popup"));
            // The ball is a single instance that outlives the row, so it is hidden again
            // afterwards and the next language starts without it on screen.
            DrawSuspendBall::instance()->showBall(true);
            look(DrawSuspendBall::instance(), QStringLiteral("ball"));
            DrawSuspendBall::instance()->showBall(false);
        }
        // Removed before the verdict, because a failing QVERIFY2 returns at once and would skip
        // anything after it.
        QCoreApplication::removeTranslator(&t);
        QVERIFY2(m_faults.isEmpty(), qPrintable(m_faults.join(QStringLiteral("\n"))));
    }
};

// Widgets need a full QApplication, which this main creates.
QTEST_MAIN(TestWindowsLook)
#include "tst_windows_look.moc"
