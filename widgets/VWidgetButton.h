#pragma once
// VWidgetButton: a plain widget that acts as a button whose look is given by
// its own style sheet, one block per state. Give it a sheet of selector lines
// and brace blocks keyed by its object name:
//
//   QWidget#tile            <- normal look
//   {
//       border-radius: 12px;
//   }
//   QWidget#tile:hover      <- under the mouse (optional)
//   { ... }
//   QWidget#tile:checked    <- makes it checkable; "default-checked:true;" inside
//   {                          makes it start checked
//       border:3px solid #009EA1;
//   }
//
// Put each selector and each brace on its own line. The sheet is split into
// per-state rules once, at the first paint or the first setChecked, whichever
// comes first (pixel lengths follow the screen factor then); from then on the
// widget sets the sheet of its state itself, so a sheet set later is
// overwritten at the next state change. The checked look is the checked block
// followed by the normal declarations it does not override.
//
//   connect(tile, &VWidgetButton::checked, this, [](bool on) { ... });  // checkable
//   connect(tile, &VWidgetButton::clicked, this, ...);                  // not checkable
//   tile->setChecked(true);   // preselect: applies the look, emits nothing
//
// A left press toggles a checkable one and emits checked(bool), otherwise
// clicked(); the press stays with the widget (it does not reach the parent).
// Every mouse, wheel, touch, enter, leave and activation event is also reported
// as a signal. isChecked() may be read from any thread.

#include "widgets/stylerecords.h"

#include <QWidget>

#include <atomic>

class QMouseEvent;
class QWheelEvent;

class VWidgetButton : public QWidget {
    Q_OBJECT
public:
    explicit VWidgetButton(QWidget *parent = nullptr);
    ~VWidgetButton() override;

    // Stores the state and applies its look; returns the stored state. Emits nothing.
    bool setChecked(bool on);
    bool isChecked() const { return isCheckedFlag.load(); }
    bool isCheckable() const { return checkable; }
    // Flips checkable and clears the checked state; the look is not re-applied.
    bool toggleCheckable();
    // Sets both flags; the look is not re-applied. Returns checkable.
    bool setCheckFlags(bool checkable, bool on);

    // The one-time split of the sheet into state rules, then applyStateSheet().
    void parseStateSheets();
    // Sets the checked or normal look, followed by the hover look.
    void applyStateSheet();

signals:
    void clicked();
    void doubleClicked();
    void hover(bool on);  // declared for forms; never emitted
    void checked(bool on);
    void signalMousePress(QMouseEvent *event);
    void signalMouseRelease(QMouseEvent *event);
    void signalMouseMove(QMouseEvent *event);
    void signalWheel(QWheelEvent *event);
    void signalDoubleClick(QMouseEvent *event);
    void signalTouchEvent(QEvent *event);
    void signalEnter(QEvent *event);
    void signalLeave(QEvent *event);
    void signalDeactive(QEvent *event);
    void signalActive(QEvent *event);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool checkable = false;
    std::atomic<bool> isCheckedFlag{false};
    bool sheetsPending = true;
    StyleRule normalRule;
    StyleRule hoverRule;
    StyleRule disabledRule;
    StyleRule checkedRule;
};
