#pragma once
// What the annotation overlay offers beside its window: to be told that it
// opens or closes, and of the window it sits over.

class QWidget;

class IDialogVisibility {
public:
    virtual void on_dialog_visibility_change(bool visible) = 0;
    virtual void set_main_pos_ptr(QWidget *main) = 0;

protected:
    ~IDialogVisibility() = default;
};
