/*
 * Splits the widget's own sheet into one rule per state, then swaps the whole sheet when the
 * checked state changes. The split is put off until after construction so that the caller can
 * first set the sheet and the object name; selector lines are found by that name. A press on a
 * checkable button changes the flag, applies the look and only then emits, so a slot already sees
 * the new state. The other input handlers emit their signal first and then call the base class.
 */
#include "widgets/VWidgetButton.h"

#include "widgets/StyleAdapter.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QStyleOption>
#include <QWheelEvent>

namespace {

bool sameDeclaration(const StyleDeclaration &a, const StyleDeclaration &b)
{
    return a.property == b.property && a.format == b.format && a.number == b.number;
}

} // namespace

// The widget filters its own events, so eventFilter() sees them before event() does.
VWidgetButton::VWidgetButton(QWidget *parent) : QWidget(parent) { installEventFilter(this); }

VWidgetButton::~VWidgetButton() = default;

bool VWidgetButton::setChecked(bool on)
{
    // The split must come before the flag is stored, because a checked block resets the flag to
    // the sheet's default.
    if (!checkable && sheetsPending) {
        sheetsPending = false;
        parseStateSheets();
    }
    isCheckedFlag = on;
    applyStateSheet();
    return isCheckedFlag;
}

bool VWidgetButton::toggleCheckable()
{
    checkable = !checkable;
    isCheckedFlag = false;
    return checkable;
}

bool VWidgetButton::setCheckFlags(bool checkable_, bool on)
{
    checkable = checkable_;
    isCheckedFlag = on;
    return checkable;
}

void VWidgetButton::parseStateSheets()
{
    static const QRegularExpression brace(QStringLiteral("({)|(})"));
    StyleAdapter *adapter = StyleAdapter::instance();
    const QStringList lines = styleSheet().split(QLatin1Char('\n'));
    const QString name = objectName();
    const std::string stdName = name.toStdString();
    const StyleSelector plain{stdName, "QWidget", "", ""};
    const auto keep = StyleAdapter::WholeLineTabs::Keep;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines.at(i);
        if (line.contains(brace) || !line.contains(name))
            continue;
        // The first match decides: a line with both :checked and :hover fills the checked rule.
        if (line.contains(QLatin1String(":checked"))) {
            // The plain selector is used because a QWidget has no checked state that Qt could
            // match; the rule is swapped in as the whole look instead.
            checkedRule = StyleRule(plain);
            adapter->parseStyleBlock(lines, i, checkedRule, keep);
            checkable = true;
            isCheckedFlag = false;
        } else if (line.contains(QLatin1String(":hover"))) {
            hoverRule = StyleRule(StyleSelector{stdName, "QWidget", "", "hover"});
            adapter->parseStyleBlock(lines, i, hoverRule, keep);
        } else if (line.contains(QLatin1String(":disable"))) {
            disabledRule = StyleRule(plain);
            adapter->parseStyleBlock(lines, i, disabledRule, keep);
        } else {
            normalRule = StyleRule(plain);
            adapter->parseStyleBlock(lines, i, normalRule, keep);
        }
    }
    if (checkable) {
        // The checked block wins: a checked border with a normal border and border-radius gives
        // the checked border followed by the normal radius. The result is gathered in a copy,
        // since removing entries from the list being walked would break the loop.
        std::list<StyleDeclaration> merged = checkedRule.declarations;
        std::list<StyleDeclaration> normal = normalRule.declarations;
        for (const StyleDeclaration &c : checkedRule.declarations) {
            normal.remove_if([&](const StyleDeclaration &n) { return n.property == c.property; });
            // This entry is a setting and not a style property, so it sets the start state and is
            // taken out of the sheet text.
            if (c.property == "default-checked" && c.format == ":true;") {
                isCheckedFlag = true;
                merged.remove_if([&](const StyleDeclaration &m) { return sameDeclaration(m, c); });
            }
        }
        merged.splice(merged.end(), normal);
        checkedRule.declarations = merged;
    }
    applyStateSheet();
}

void VWidgetButton::applyStateSheet()
{
    const StyleRule &state = isCheckedFlag ? checkedRule : normalRule;
    // The hover rule carries its own :hover selector, so it can follow either look; without
    // declarations it adds no text.
    setStyleSheet(QString::fromStdString(state.text() + hoverRule.text()));
}

bool VWidgetButton::event(QEvent *e)
{
    switch (e->type()) {
    case QEvent::WindowActivate:
        emit signalActive(e);
        break;
    case QEvent::WindowDeactivate:
        emit signalDeactive(e);
        break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        emit signalTouchEvent(e);
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

bool VWidgetButton::eventFilter(QObject *, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonDblClick)
        emit doubleClicked();
    // False lets the double click go on to its normal handlers.
    return false;
}

void VWidgetButton::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        if (checkable) {
            // Read and write are separate steps here, so the flag should change on the GUI thread
            // only, even though other threads may read it.
            isCheckedFlag = !isCheckedFlag;
            applyStateSheet();
            emit checked(isCheckedFlag);
        } else {
            emit clicked();
        }
    }
    emit signalMousePress(e);
}

void VWidgetButton::mouseReleaseEvent(QMouseEvent *e)
{
    // The event pointer is valid only during the emission, so slots must be connected directly and
    // not queued.
    emit signalMouseRelease(e);
    QWidget::mouseReleaseEvent(e);
}

void VWidgetButton::mouseDoubleClickEvent(QMouseEvent *e)
{
    // A left double click on a checkable button toggles it twice, once for each press.
    emit signalDoubleClick(e);
    QWidget::mouseDoubleClickEvent(e);  // handled as a further press
}

void VWidgetButton::mouseMoveEvent(QMouseEvent *e)
{
    emit signalMouseMove(e);
    QWidget::mouseMoveEvent(e);
}

void VWidgetButton::wheelEvent(QWheelEvent *e)
{
    emit signalWheel(e);
    QWidget::wheelEvent(e);
}

void VWidgetButton::enterEvent(QEvent *e)
{
    emit signalEnter(e);
    QWidget::enterEvent(e);
}

void VWidgetButton::leaveEvent(QEvent *e)
{
    emit signalLeave(e);
    QWidget::leaveEvent(e);
}

void VWidgetButton::paintEvent(QPaintEvent *)
{
    // Style-sheet background, border and radius appear on a plain widget only when drawn.
    QStyleOption option;
    option.initFrom(this);
    {
        // The inner block ends the painter before the code below changes the sheet.
        QPainter painter(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    }
    if (sheetsPending) {
        // Cleared first, so the sheet that the split sets is not split again at the next paint.
        sheetsPending = false;
        parseStateSheets();
    }
}
