#pragma once
// A system-wide hot key: while the object lives, its chord reaches this
// program whichever window has the keyboard focus.
//
//   auto *cast = new QxtGlobalShortcut(QKeySequence(QStringLiteral("Ctrl+E")), this);
//   connect(cast, &QxtGlobalShortcut::activated, this, &Owner::startCast);
//   delete cast; // releases the chord
//
// The chord is grabbed on the X display's root window (with every mix of
// Caps Lock and Num Lock, which would otherwise change the chord). A chord
// that cannot be registered (held by another program or by another object of
// this process, or naming no key this layer maps) logs the warning
// "QxtGlobalShortcut failed to register: <chord>" and leaves an object that
// never emits. Without an X display (a Wayland session) every registration
// fails; the layer says so once.
//
// Use from the UI thread only; activated() is emitted there, once per press
// (holding the chord down does not repeat it).

#include <QKeySequence>
#include <QObject>

class QxtGlobalShortcut : public QObject {
    Q_OBJECT
public:
    QxtGlobalShortcut(const QKeySequence &shortcut, QObject *parent = nullptr);
    ~QxtGlobalShortcut() override;

    QKeySequence shortcut() const { return m_shortcut; }
    // Whether the chord was registered.
    bool isValid() const { return m_registered; }

signals:
    void activated();

private:
    friend class GlobalShortcutDisplay;
    QKeySequence m_shortcut;
    bool m_registered = false;
    quint32 m_keycode = 0;
    quint32 m_modifiers = 0;
};
