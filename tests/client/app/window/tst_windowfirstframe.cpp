// The main window's first moments on a real X server (Xvfb): shown after
// login, it takes a while to paint itself; until then its area shows plain
// colours, never what was on the screen (black on a fresh X server).
#include "MainWindow.h"
#include "MapTestSupport.h"
#include "TessalResources.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest>

class tst_WindowFirstFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void nothingBlackBeforeTheFirstPaint();

protected:
    bool eventFilter(QObject *p_pWatched, QEvent *p_pEvent) override;

private:
    QWidget *m_pWatched = nullptr;
    QImage m_before;
};

void tst_WindowFirstFrame::initTestCase()
{
    if (!mapTestSkipReason().isEmpty())
        QSKIP(qPrintable(mapTestSkipReason()));
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run)");
}

// What the screen shows where the window is, as its first paint begins.
bool tst_WindowFirstFrame::eventFilter(QObject *p_pWatched, QEvent *p_pEvent)
{
    if (p_pWatched == m_pWatched && p_pEvent->type() == QEvent::Paint && m_before.isNull()) {
        const QRect l_area(m_pWatched->mapToGlobal(QPoint(0, 0)), m_pWatched->size());
        m_before = m_pWatched->screen()->grabWindow(0, l_area.x(), l_area.y(), l_area.width(), l_area.height())
                       .toImage();
    }
    return QObject::eventFilter(p_pWatched, p_pEvent);
}

void tst_WindowFirstFrame::nothingBlackBeforeTheFirstPaint()
{
    MainWindow l_window;
    m_pWatched = &l_window;
    l_window.installEventFilter(this);
    l_window.setGeometry(50, 50, 1200, 800);
    l_window.show();
    QTRY_VERIFY2_WITH_TIMEOUT(!m_before.isNull(), "the window was not painted in 20 s", 20000);

    int l_iBlack = 0;
    for (int l_y = 0; l_y < m_before.height(); l_y += 7) {
        for (int l_x = 0; l_x < m_before.width(); l_x += 7)
            l_iBlack += (m_before.pixel(l_x, l_y) & 0xffffff) == 0 ? 1 : 0;
    }
    QCOMPARE(l_iBlack, 0);
}

int main(int argc, char **argv)
{
    return runMapTest<tst_WindowFirstFrame>(argc, argv);
}

#include "tst_windowfirstframe.moc"
