#pragma once

#include <QColor>
#include <QObject>

class QWindow;

// Gives a window's native surface a background colour that the window system
// paints by itself: until the window draws its first frame, and wherever a
// resize uncovers new area, it shows that colour instead of what was on the
// screen before (black on a fresh X server). Only X11 windows have such a
// background; elsewhere nothing changes.
class NativeBackground final : public QObject
{
public:
    // Sets the colour each time the window gets a native surface (and at once
    // when it has one); the object belongs to the window.
    NativeBackground(QWindow *p_pWindow, const QColor &p_colour);

protected:
    bool eventFilter(QObject *p_pWatched, QEvent *p_pEvent) override;

private:
    void apply();

    QWindow *m_pWindow;
    QColor m_colour;
};
