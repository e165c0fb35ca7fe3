/*
 * Holds the decisions of the device pages as plain functions: each works from its arguments alone
 * and touches no widget, so the caller has to carry out the answer.
 */
#include "mainwindow/devicepages.h"

namespace devicepages {

int pageAfterBatch(int current)
{
    return current == PageNotFound ? PageDevices : current;
}

int pageAfterEmpty(int current)
{
    return current == PageDevices ? PageNotFound : current;
}

bool historyPopupOnPage(int page)
{
    return page == PageNotFound || page == PageDevices;
}

QPoint historyPopupPosition(float scale)
{
    // Only the offset is scaled, the margin of 10 is not: a scale of 1.5 gives 457 and 829.
    return QPoint(int(298 * scale + 10), int(546 * scale + 10));
}

bool focusOpensHistory(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
        return true;
    default:
        return false;
    }
}

TextStep textChanged(const QString &text)
{
    TextStep step;
    step.hideError = !text.isEmpty();
    const QString upper = text.toUpper();
    // Text that needs upper-casing leaves without askHistory, since the replacement arrives as
    // another change: "ab1" yields "AB1", and that second pass asks.
    if (upper != text) {
        step.replace = true;
        step.upperCased = upper;
        return step;
    }
    step.askHistory = true;
    return step;
}

Submit submitAction(const QString &text, bool helperBusy)
{
    if (text.isEmpty())
        return Submit::ShowEmptyError;
    if (helperBusy)
        return Submit::Ignore;
    return Submit::Send;
}

QString entryPattern()
{
    return QStringLiteral("^[A-Za-z0-9\\.]{0,15}");
}

} // namespace devicepages
