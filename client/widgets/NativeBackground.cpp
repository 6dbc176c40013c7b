#include "NativeBackground.h"

#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <QX11Info>

#include <xcb/xcb.h>

NativeBackground::NativeBackground(QWindow *p_pWindow, const QColor &p_colour)
    : QObject(p_pWindow)
    , m_pWindow(p_pWindow)
    , m_colour(p_colour)
{
    p_pWindow->installEventFilter(this);
    if (p_pWindow->handle())
        apply();
}

bool NativeBackground::eventFilter(QObject *p_pWatched, QEvent *p_pEvent)
{
    // Sent when the surface exists and before the window is mapped.
    if (p_pWatched == m_pWindow && p_pEvent->type() == QEvent::PlatformSurface
        && static_cast<QPlatformSurfaceEvent *>(p_pEvent)->surfaceEventType()
            == QPlatformSurfaceEvent::SurfaceCreated)
        apply();
    return QObject::eventFilter(p_pWatched, p_pEvent);
}

void NativeBackground::apply()
{
    if (!QX11Info::isPlatformX11())
        return;
    // On the toolkit's own connection: the server takes it after the request
    // that made the window and before the one that maps it.
    const uint32_t pixel = 0xff000000u | (m_colour.rgb() & 0xffffffu);
    xcb_change_window_attributes(QX11Info::connection(), static_cast<xcb_window_t>(m_pWindow->winId()),
                                 XCB_CW_BACK_PIXEL, &pixel);
}
