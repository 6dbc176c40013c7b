// The map page's first moments on a real X server (Xvfb): before the map
// view has drawn anything, its window already shows the map's plain colour,
// never what was on the screen (black on a fresh X server).
#include "MapTestSupport.h"
#include "MapWidget.h"
#include "MapWidgetOSM.h"
#include "PageMap.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QVBoxLayout>
#include <QtTest>

class tst_MapFirstFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void viewShowsThePlainColourBeforeItsFirstFrame();
};

void tst_MapFirstFrame::initTestCase()
{
    if (!mapTestSkipReason().isEmpty())
        QSKIP(qPrintable(mapTestSkipReason()));
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server (run under xvfb-run)");
}

void tst_MapFirstFrame::viewShowsThePlainColourBeforeItsFirstFrame()
{
    // The page in a window of its own, as the main window holds it.
    QWidget l_window;
    auto *l_pLayout = new QVBoxLayout(&l_window);
    auto *l_pPage = new PageMap(&l_window);
    l_pLayout->addWidget(l_pPage);
    l_window.setGeometry(100, 100, 900, 600);
    QQuickView *l_pView = l_pPage->mapWidget()->mapWidgetOSM()->view();
    QObject *l_pMap = l_pView->rootObject()->findChild<QObject *>(QStringLiteral("mainMap"));
    QVERIFY(l_pMap);
    const QColor l_plain = l_pMap->property("color").value<QColor>();

    // What the screen shows where the view is, just before its first frame
    // is drawn (the software renderer draws on this thread).
    QImage l_before;
    connect(
        l_pView, &QQuickWindow::beforeRendering, this,
        [l_pView, &l_before]() {
            if (!l_before.isNull())
                return;
            const QPoint l_origin = l_pView->mapToGlobal(QPoint(0, 0));
            l_before = l_pView->screen()
                           ->grabWindow(0, l_origin.x(), l_origin.y(), l_pView->width(), l_pView->height())
                           .toImage();
        },
        Qt::DirectConnection);
    l_window.show();
    QTRY_VERIFY2_WITH_TIMEOUT(!l_before.isNull(), "the map view drew no frame in 20 s", 20000);

    int l_iOther = 0;
    QRgb l_seen = 0;
    for (int l_y = 0; l_y < l_before.height(); l_y += 7) {
        for (int l_x = 0; l_x < l_before.width(); l_x += 7) {
            const QRgb l_pixel = l_before.pixel(l_x, l_y);
            if (qRgb(qRed(l_pixel), qGreen(l_pixel), qBlue(l_pixel)) != l_plain.rgb()) {
                ++l_iOther;
                l_seen = l_pixel;
            }
        }
    }
    QVERIFY2(l_iOther == 0, qPrintable(QStringLiteral("%1 points not %2, such as %3")
                                           .arg(l_iOther)
                                           .arg(l_plain.name(), QColor(l_seen).name())));
}

int main(int argc, char **argv)
{
    return runMapTest<tst_MapFirstFrame>(argc, argv);
}

#include "tst_mapfirstframe.moc"
