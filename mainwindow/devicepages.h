#pragma once
// What the device pages and the page stack do, without widgets: the rules of
// the address entry and of the page changes that discovery and the device
// list cause. The pages and the main window follow these; tests read them.

#include <QPoint>
#include <QString>
#include <Qt>

namespace devicepages {

// The main window's pages, in stack order.
enum Page { PageNotFound = 0, PageDevices = 1, PageConnected = 2, PageLoading = 3 };

// A discovery batch turns the no-receiver page into the list; other pages stay.
int pageAfterBatch(int current);
// An empty list turns the list page into the no-receiver page; other pages stay.
int pageAfterEmpty(int current);

// The connect-history popup belongs to the two device pages; on the others it is hidden.
bool historyPopupOnPage(int page);
// Where the popup goes in window coordinates: (298 x scale + 10, 546 x scale + 10), truncated.
QPoint historyPopupPosition(float scale);

// Whether the field's taking the focus for this reason opens the popup: only
// the user's own move into it (a click, Tab, Backtab, a shortcut).
bool focusOpensHistory(Qt::FocusReason reason);

// One change of the entry's text.
struct TextStep {
    bool hideError = false; // the "Input cannot be empty!" line goes away
    bool replace = false;   // the field takes upperCased, which comes back as a new change
    QString upperCased;
    bool askHistory = false; // the popup is asked for the text as it stands
};
TextStep textChanged(const QString &text);

// A submit (the enter button, Return, or an address picked in the popup).
enum class Submit { ShowEmptyError, Ignore, Send };
Submit submitAction(const QString &text, bool helperBusy);

// The entry's validator: up to 15 letters, digits and dots.
QString entryPattern();

} // namespace devicepages
