/*
 * Restyles a finished widget tree in place: a walk gathers every object below a root, picks some
 * by reported class name and lets each styled widget rewrite its own sheet. The scaling walks run
 * capture, base size and adaptation in that order, so a new size is worked out from the first
 * captured sheet. The other half turns sheet text into state rules: applyNamedStyles calls
 * parseNamedStyles, which hands each selector's block to parseStyleBlock, and the joined rules go
 * back to the widget.
 */
#include "widgets/StyleAdapter.h"

#include "kits/logger.h"
#include "widgets/VCombobox.h"
#include "widgets/VEditLine.h"
#include "widgets/VEditPlainText.h"
#include "widgets/VLabel.h"
#include "widgets/VPushButton.h"
#include "widgets/screenfactor.h"

#include <QMutex>
#include <QRegularExpression>
#include <QWidget>

#include <atomic>
#include <cstring>

namespace {

std::atomic<StyleAdapter *> g_instance{nullptr};

// The match is exact and ignores base classes. A subclass given its own Q_OBJECT stops reporting
// its parent's name and so drops out of the walks that look for that name.
bool reports(const QObject *object, const char *className)
{
    return std::strcmp(object->metaObject()->className(), className) == 0;
}

// Capture, base size, adaptation: the three steps of every scaling walk.
void scaleAdapter(VResolutionAdapter *a, float factor)
{
    // A repeated walk finds the capture already done, so its result is ignored. A base of 15 at
    // factor 1.25 gives 18.75, cut to 18, and a second walk gives 18 again instead of compounding.
    a->captureStyleTemplate(0);
    a->adaptFontSize(int(float(a->baseFontSize()) * factor));
}

const QRegularExpression &pixelLength()
{
    static const QRegularExpression re(QStringLiteral("(\\d+)px"));
    return re;
}

const QRegularExpression &brace()
{
    static const QRegularExpression re(QStringLiteral("({)|(})"));
    return re;
}

QString withoutTabsAndFeeds(QString s)
{
    s.remove(QLatin1Char('\t'));
    s.remove(QLatin1Char('\n'));
    return s;
}

} // namespace

StyleAdapter::StyleAdapter() : colour(QStringLiteral("black")) {}

StyleAdapter *StyleAdapter::instance()
{
    // This acquire load pairs with the release store below: a thread that sees the pointer without
    // taking the lock also sees the finished object.
    StyleAdapter *p = g_instance.load(std::memory_order_acquire);
    if (!p) {
        static QMutex mutex;
        QMutexLocker lock(&mutex);
        // Another thread may have created the object while this one waited. The mutex already
        // orders the two, so a relaxed load is enough.
        p = g_instance.load(std::memory_order_relaxed);
        if (!p) {
            p = new StyleAdapter();  // kept until the process ends
            g_instance.store(p, std::memory_order_release);
        }
    }
    return p;
}

// The result holds borrowed pointers, valid only while the tree keeps its objects. A root with
// children A and B, holding a and b, gives A, B, a, b.
QList<QObject *> StyleAdapter::collectChildWidgets(QObject *root)
{
    QList<QObject *> out;
    if (!root)
        return out;
    const QObjectList children = root->children();
    out.reserve(children.size());
    for (QObject *c : children)
        out << c;
    for (QObject *c : children)
        out << collectChildWidgets(c);
    return out;
}

void StyleAdapter::scaleLabels(QWidget *root, float factor)
{
    for (QObject *o : collectChildWidgets(root)) {
        if (!reports(o, "QLabel"))
            continue;
        // qobject_cast could not tell a VLabel from a plain QLabel, because it relies on the
        // meta-object they share; dynamic_cast can.
        if (VLabel *label = dynamic_cast<VLabel *>(o)) {
            // Must come before baseFontSize(), which ends the pending state by itself and would
            // leave no template to rewrite.
            label->captureStyleTemplate(0);
            label->adaptFontSize(int(label->baseFontSize() * factor));
        }
    }
}

void StyleAdapter::scalePushButtons(QWidget *root, float factor)
{
    for (QObject *o : collectChildWidgets(root))
        if (reports(o, "QPushButton"))
            if (VPushButton *b = dynamic_cast<VPushButton *>(o))
                scaleAdapter(b, factor);
}

void StyleAdapter::scaleLineEdits(QWidget *root, float factor)
{
    for (QObject *o : collectChildWidgets(root))
        if (reports(o, "VEditLine"))
            if (VEditLine *e = qobject_cast<VEditLine *>(o))
                scaleAdapter(e, factor);
}

void StyleAdapter::scalePlainTextEdits(QWidget *root, float factor)
{
    for (QObject *o : collectChildWidgets(root))
        if (reports(o, "QPlainTextEdit"))
            if (VEditPlainText *e = dynamic_cast<VEditPlainText *>(o))
                scaleAdapter(e, factor);
}

void StyleAdapter::restylePushButtons(QWidget *root)
{
    for (QObject *o : collectChildWidgets(root)) {
        if (!reports(o, "QPushButton"))
            continue;
        if (VPushButton *b = dynamic_cast<VPushButton *>(o)) {
            b->captureStyleTemplate(0);
            b->applyPresetStyle();
        }
    }
}

void StyleAdapter::restyleComboBoxes(QWidget *root)
{
    for (QObject *o : collectChildWidgets(root))
        if (reports(o, "QComboBox"))
            if (VCombobox *c = dynamic_cast<VCombobox *>(o))
                c->applyStyleSheet();
}

// Plain push buttons are resized too, since only the reported name is tested. A size of 100 x 30
// at factor 1.5 becomes 150 x 45, though a layout managing the button may size it again.
void StyleAdapter::resizePushButtons(QWidget *root, int width, int height, float factor)
{
    for (QObject *o : collectChildWidgets(root))
        if (reports(o, "QPushButton"))
            if (QWidget *w = qobject_cast<QWidget *>(o))
                w->resize(int(float(width) * factor), int(float(height) * factor));
}

// Pins the minimum and maximum size as well, so a layout cannot change the result as it can after
// resizePushButtons.
void StyleAdapter::fixPushButtonSizes(QWidget *root, int width, int height, float factor)
{
    for (QObject *o : collectChildWidgets(root))
        if (reports(o, "QPushButton"))
            if (QWidget *w = qobject_cast<QWidget *>(o))
                w->setFixedSize(int(float(width) * factor), int(float(height) * factor));
}

void StyleAdapter::setWidgetFont(QWidget *widget, int pixelSize, int weight)
{
    if (!widget || pixelSize < 1 || pixelSize > 299)
        return;
    // Starting from the present font keeps the family and the other attributes.
    QFont font = widget->font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    widget->setFont(font);
}

void StyleAdapter::setColour(QString c) { colour = c; }

// Declarations gather in a local list and reach target only at the closing brace. "\tfont-size:
// 14px;" becomes the name "font-size", the value ":%.0fpx;" and the number 14, with the screen
// factor stored beside them.
int StyleAdapter::parseStyleBlock(QStringList lines, int start, StyleRule &target, WholeLineTabs tabs)
{
    std::list<StyleDeclaration> collected;
    for (int i = start + 1; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.isEmpty() || line.contains(QLatin1Char('{')))
            continue;
        if (line.contains(QLatin1Char('}'))) {
            target.declarations = collected;
            return i;
        }
        const QStringList parts = line.split(QLatin1Char(':'));
        if (parts.size() < 2)
            continue;
        // A resource path brings a colon of its own: "background-image: url(:/a.png);" splits into
        // three parts, and using only the first two would lose the path. The line is kept whole
        // instead.
        if (parts.size() >= 3 && line.contains(QLatin1String("background"))) {
            QString whole = line;
            if (tabs == WholeLineTabs::Remove)
                whole.remove(QLatin1Char('\t'));
            collected.push_back(StyleDeclaration(whole.toStdString(), "", "", 0.0f, -1.0f));
            continue;
        }
        QString value = parts.at(1).trimmed();
        value.replace(pixelLength(), QStringLiteral("%.0fpx"));
        // Read from the untouched line, because value has just lost its digits to the placeholder.
        // Without a pixel length the number is 0.
        const QRegularExpressionMatch first = pixelLength().match(line);
        const float number = first.hasMatch() ? float(first.captured(1).toInt()) : 0.0f;
        collected.push_back(StyleDeclaration(withoutTabsAndFeeds(parts.at(0)).toStdString(),
                                             (QStringLiteral(":") + withoutTabsAndFeeds(value)).toStdString(), "",
                                             number, horizontalScreenFactor()));
    }
    return lines.size();
}

QList<StyleRule> StyleAdapter::parseNamedStyles(QString sheet, QString objectName, QString className)
{
    StyleRule normal, hover, disabled, checked;
    const QStringList lines = sheet.split(QLatin1Char('\n'));
    const std::string name = objectName.toStdString();
    const std::string cls = className.toStdString();
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        // A selector counts only on a line free of braces, so its opening brace has to follow on a
        // later line.
        if (line.contains(brace()) || !line.contains(objectName))
            continue;
        StyleRule *chosen = &normal;
        std::string pseudo;
        // The order decides mixed selectors: a line with both ":checked" and ":hover" goes to
        // checked. The last test also accepts ":disabled".
        if (line.contains(QLatin1String(":checked"))) {
            chosen = &checked;
        } else if (line.contains(QLatin1String(":hover"))) {
            chosen = &hover;
            pseudo = "hover";
        } else if (line.contains(QLatin1String(":disable"))) {
            chosen = &disabled;
        }
        *chosen = StyleRule(StyleSelector{name, cls, "", pseudo});
        // The chosen rule has just been replaced, so of two blocks for the same state the later
        // one counts.
        parseStyleBlock(lines, i, *chosen);
    }
    return {normal, hover, disabled, checked};
}

void StyleAdapter::applyNamedStyles(QWidget *root, QStringList classNames)
{
    for (QObject *o : collectChildWidgets(root)) {
        const QString cls = QString::fromLatin1(o->metaObject()->className());
        QString entry;
        bool found = false;
        for (const QString &e : classNames) {
            // The entry must contain the class name, not the reverse, so an entry may be longer.
            // The first match wins and goes whole into the rule selectors.
            if (e.contains(cls)) {
                entry = e;
                found = true;
                break;
            }
        }
        if (!found)
            continue;
        QWidget *w = qobject_cast<QWidget *>(o);
        if (!w)
            continue;
        std::string sheet;
        for (const StyleRule &r : parseNamedStyles(w->styleSheet(), w->objectName(), entry))
            if (!r.declarations.empty())
                sheet += r.text();
        // Without a filled rule the widget keeps its sheet; otherwise the joined rules replace all
        // of it.
        if (sheet.empty())
            continue;
        const QString text = QString::fromStdString(sheet);
        w->setStyleSheet(text);
        LOG_DEBUG() << qPrintable(QStringLiteral("named style: %1").arg(text));
    }
}

QString StyleAdapter::buildRoundedBackgroundSheet(QWidget *widget, int radius, QString colour)
{
    if (!widget)
        return QString();
    // Keying the rule to the object name keeps the background off child widgets, which a bare
    // declaration would also reach.
    const StyleRule rule(StyleSelector{widget->objectName().toStdString(), "QWidget", "", ""});
    const StyleFormatter formatter;
    const std::string body =
        formatter.text(StyleDeclaration("background:", "%s;", colour.toStdString(), 0.0f, -1.0f)) +
        formatter.text(StyleDeclaration("border-radius:", "%.0fpx;", "", float(radius), horizontalScreenFactor()));
    const QString sheet = QString::fromStdString(rule.fill(body));
    widget->setStyleSheet(sheet);
    return sheet;
}
