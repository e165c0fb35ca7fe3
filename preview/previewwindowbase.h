#pragma once
// PreviewWindowBase: what the live window (desktop_preview_v2) and the
// screenshot window (desktop_preview) do alike around the receiver's
// picture: the full-screen button, the arrow and toolbar at the right edge,
// the drawing layer, the hidden text field that catches typing, the command
// channel, the toolbar's menu codes, pointer forwarding and the refusal
// dialog. A window builds its form, then calls addCommonParts so that these
// lie above the picture; it keeps what differs: how the picture arrives,
// starting and stopping, sizes and full screen. All on the UI thread.

#include "preview/desktop_preview_control.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

class DialogPublic;
class MyLineEdit;
class PreviewDrawWidget;
class PreviewSideBar;
class QPushButton;
class desktop_eventhelper;
class desktop_preview_toolbar;

class PreviewWindowBase : public QWidget, public desktop_preview_control {
    Q_OBJECT
public:
    ~PreviewWindowBase() override;

    void setControlEnabled(bool allowed) override;
    void setServerRotation(int degrees) override;
    void setOwner(QWidget *owner) override;
    void closeDrawByServer() override;
    void showNormal() override;
    HWND winId() override;

    // The window's size for a primary screen of that size and a rotation.
    static QSize windowSizeFor(const QSize &screen, int rotation);

    // The parts, for tests.
    desktop_preview_toolbar *toolBar() const;
    PreviewDrawWidget *drawLayer() const { return m_drawWidget; }
    QPushButton *arrowButton() const;
    QPushButton *resizeButton() const { return btn_resize; }
    MyLineEdit *textField() const { return m_textField; }
    DialogPublic *messageDialog() const { return m_messageDialog; }
    bool hasChannel() const { return m_channel != nullptr; }
    bool isFullscreen() const { return m_fullscreen; }

public slots:
    void closeButtonEvent(bool);
    virtual void toggleFullscreen() = 0;
    virtual void showNormalWindow() = 0;
    void showToolBar();
    void hideToolBar();
    void showRightMenu();
    void hideRightMenu();
    // The toolbar's codes: back and home as menu keys, hide the toolbar, open,
    // close and clear the drawing layer; all but hiding are refused while
    // the receiver does not let this PC control it.
    void onMenuClicked(int code);
    void inputStringEvent(QString text);
    void keySendEvent(int key);

protected:
    explicit PreviewWindowBase(QWidget *parent);

    // The drawing layer, the full-screen button, the side bar and the text
    // field (a child of textFieldParent), created after the form so that
    // they are stacked above it.
    void addCommonParts(QWidget *textFieldParent);
    void openChannel(const QString &receiverIp);
    // Returns once everything queued is written (or the connection failed).
    void closeChannel();
    // Shown normally, activated, placed again 100 ms later; the text field
    // catches typing unless the receiver is this PC.
    void showStarted(const QString &receiverIp, const QString &localIp);
    // Centred on the primary screen at windowSizeFor; returns that size.
    QSize placeNormally();
    void updateResizeButton();
    void setTitleButtons();
    void showMessage(const QString &text);

    static bool isUpright(int rotation) { return rotation == 90 || rotation == 270; }
    static QRect primaryScreenGeometry();

    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    // The close box only stops the preview; the window is kept for the next one.
    void closeEvent(QCloseEvent *event) override;

    QWidget *m_owner = nullptr;
    QPushButton *btn_resize = nullptr;
    desktop_eventhelper *m_channel = nullptr;
    bool m_fullscreen = false;
    bool m_barsHidden = false; // the preview offers no arrow and no toolbar
    bool m_controlAllowed = true;
    DialogPublic *m_messageDialog = nullptr;
    PreviewDrawWidget *m_drawWidget = nullptr;
    MyLineEdit *m_textField = nullptr;
    PreviewSideBar *m_sideBar = nullptr;
    int m_rotation = 0;

private:
    void refuse();
};
