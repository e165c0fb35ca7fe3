#pragma once
// ReceiverReactions: what the main window does with the receiver's reports
// through the control session (the session facts it keeps, the states it is
// told of), the receiver's invitations to share (states 19 to 23) and the
// files it offers (state 40). An offered file is fetched only from the
// connected receiver's own web address, one offer at a time.
// A member of the window; it works on the window's own dialogs and objects.
#include <QString>

struct ReceiverReport;
class VimblyClientMain;

class ReceiverReactions {
public:
    explicit ReceiverReactions(VimblyClientMain &window) : w(window) {}

    void report(const ReceiverReport &report);
    // The invitation and offered-file states; others change nothing.
    void inviteEffect(int state);
    // The download's start, error and end reach the receiver that offered the file.
    void wireTransfers();

private:
    void receiveOfferedFile();
    VimblyClientMain &w;
    // The file the receiver offers, and whether its dialog is open.
    QString m_offer;
    bool m_offerOpen = false;
};
