#pragma once
// SessionReactions: what the main window does on entering a session state
// (its updateLayoutStatus): the pages, the connected page's fill, the cast's
// start and stop, and the hand-off of request, invitation and preview states
// to their own parts; and the window's side of ending a session.
// A member of the window; it works on the window's own widgets and objects.
class VimblyClientMain;

class SessionReactions {
public:
    explicit SessionReactions(VimblyClientMain &window) : w(window) {}

    // A state the window was told of; the session's road decides whether it is entered.
    void apply(int state);
    void disconnect();
    void showConnectedPage();
    void updateShortcutTip();
    void updateSupportMirrorUI();
    void placeAndShowLoading();

private:
    void startCast();
    void receiverStartsCast();
    VimblyClientMain &w;
};
