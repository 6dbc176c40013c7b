#include "GatewayMarkerModel.h"
#include "MapTestSupport.h"
#include "MapWidgetOSM.h"
#include "UserMarkerModel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickView>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>

namespace {

QString subnetsDocument(const QJsonArray &p_subnets)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"subnets", p_subnets}}).toJson());
}

QJsonObject device(const QString &p_sType, const QString &p_sName, const QString &p_sDescription,
                   const QString &p_sStatus)
{
    return {{"devices_type", p_sType},
            {"devices_name", p_sName},
            {"devices_description", p_sDescription},
            {"devices_ipaddress", "192.168.10.20"},
            {"devices_status", p_sStatus}};
}

QJsonObject subnet(const QString &p_sAddress, const QJsonArray &p_devices)
{
    return {{"subnets_ipaddress", p_sAddress}, {"subnets_remap", "10.8.1.0/24"}, {"subnets_devices", p_devices}};
}

MarkerModel::MarkerAttributes gateway(const QString &p_sId, const QString &p_sStatus, const QString &p_sSubnets)
{
    return {{"gw_id", p_sId},
            {"name", "Gateway " + p_sId},
            {"hw_part", "TX-200"},
            {"vpn_name", "PLANT"},
            {"gw_status", p_sStatus},
            {"gw_public_ipaddress", "203.0.113.7"},
            {"gw_vpn_ipaddress", "n/a"},
            {"subnets", p_sSubnets}};
}

// Rich text as a reader sees it.
QString shownText(const QString &p_sHtml)
{
    QTextDocument l_document;
    l_document.setHtml(p_sHtml);
    return l_document.toPlainText();
}

// The cells of the first table of a rich text, one "|"-joined text per row,
// with non-breaking spaces as blanks and images as their file names.
QStringList tableRows(const QString &p_sHtml)
{
    QTextDocument l_document;
    l_document.setHtml(p_sHtml);
    QTextTable *l_pTable = nullptr;
    for (QTextFrame *l_pFrame : l_document.rootFrame()->childFrames()) {
        if ((l_pTable = qobject_cast<QTextTable *>(l_pFrame)))
            break;
    }
    if (!l_pTable)
        return {};
    QStringList l_rows;
    for (int l_iRow = 0; l_iRow < l_pTable->rows(); ++l_iRow) {
        QStringList l_cells;
        for (int l_iColumn = 0; l_iColumn < l_pTable->columns(); ++l_iColumn) {
            QString l_sCell;
            const QTextTableCell l_cell = l_pTable->cellAt(l_iRow, l_iColumn);
            for (QTextFrame::iterator l_it = l_cell.begin(); !l_it.atEnd(); ++l_it) {
                for (QTextBlock::iterator l_fragment = l_it.currentBlock().begin(); !l_fragment.atEnd(); ++l_fragment) {
                    const QTextCharFormat l_format = l_fragment.fragment().charFormat();
                    if (l_format.isImageFormat())
                        l_sCell += "[" + l_format.toImageFormat().name() + "]";
                    else
                        l_sCell += l_fragment.fragment().text().replace(QChar(0xa0), ' ');
                }
            }
            l_cells << l_sCell;
        }
        l_rows << l_cells.join('|');
    }
    return l_rows;
}

} // namespace

// The map document with the real host widget and models: what the host's
// calls do to the document, what the user sees in markers and popups.
class tst_MapDocument : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void countsFollowTheHost();
    void markerColourFollowsStatus();
    void popupHtmlPerDeviceStatus_data();
    void popupHtmlPerDeviceStatus();
    void popupWithoutSubnets_data();
    void popupWithoutSubnets();
    void popupTable();
    void backendMarkupShownAsText();
    void chosenGatewayKeepsItsPopup();
    void resetViewShowsEveryMarkerWhole_data();
    void resetViewShowsEveryMarkerWhole();
    void resizeFitsAnUntouchedView();

private:
    // Empty when every marker image is whole inside the view and clear of
    // "Reset View" and, with p_boSpread, the markers span at least half the
    // view's width or height; else what is wrong.
    QString markersFitted(bool p_boSpread) const;
    QVariant call(const char *p_pFunction, const QVariant &p_first, const QVariant &p_second = QVariant(),
                  int p_iArgs = 1);
    QList<QQuickItem *> markerAreas() const { return ::markerAreas(m_pRoot); }
    // Brings every marker into view and waits until they are placed there.
    void showAllMarkers();
    QObject *byName(const char *p_pName) const;

    MapWidgetOSM *m_pHost = nullptr;
    QQuickItem *m_pRoot = nullptr;
};

void tst_MapDocument::initTestCase()
{
    if (!mapTestSkipReason().isEmpty())
        QSKIP(qPrintable(mapTestSkipReason()));
    m_pHost = new MapWidgetOSM();
    m_pHost->resize(1100, 800);
    m_pHost->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_pHost));
    m_pRoot = m_pHost->view()->rootObject();
    QVERIFY2(m_pRoot, "map document did not load");
    QCOMPARE(m_pHost->view()->status(), QQuickView::Ready);
    QCOMPARE(m_pRoot->property("gatewayID").toString(), QStringLiteral("-1"));
    // The map comes up although no tile server can be reached.
    QTRY_VERIFY_WITH_TIMEOUT(byName("mainMap")->property("mapReady").toBool(), 10000);
}

void tst_MapDocument::cleanupTestCase()
{
    delete m_pHost;
    m_pHost = nullptr;
}

void tst_MapDocument::init()
{
    m_pHost->resize(1100, 800);
    m_pHost->clearMap();
    // The map takes model changes on its own time: the last case's markers
    // must be gone before a case counts its own.
    QTRY_VERIFY(markerAreas().isEmpty());
    m_pHost->onVpnChanged(1);
    QMetaObject::invokeMethod(byName("subnetsPopup"), "close");
}

QObject *tst_MapDocument::byName(const char *p_pName) const
{
    QObject *l_pObject = m_pRoot->findChild<QObject *>(QString::fromLatin1(p_pName));
    if (!l_pObject)
        qFatal("no %s in the map document", p_pName);
    return l_pObject;
}

QVariant tst_MapDocument::call(const char *p_pFunction, const QVariant &p_first, const QVariant &p_second,
                               int p_iArgs)
{
    QVariant l_result;
    const bool l_boCalled = p_iArgs == 2
        ? QMetaObject::invokeMethod(m_pRoot, p_pFunction, Q_RETURN_ARG(QVariant, l_result), Q_ARG(QVariant, p_first),
                                    Q_ARG(QVariant, p_second))
        : QMetaObject::invokeMethod(m_pRoot, p_pFunction, Q_RETURN_ARG(QVariant, l_result), Q_ARG(QVariant, p_first));
    if (!l_boCalled)
        qFatal("the map document has no function %s", p_pFunction);
    return l_result;
}

void tst_MapDocument::showAllMarkers()
{
    QObject *l_pMap = byName("mainMap");
    QTRY_COMPARE(markerAreas().count(), m_pHost->gatewayModel()->rowCount());
    QVERIFY(QMetaObject::invokeMethod(l_pMap, "resetView"));
    const QRectF l_window(QPointF(0, 0), m_pHost->view()->size());
    for (QQuickItem *l_pArea : markerAreas())
        QTRY_VERIFY(l_window.contains(l_pArea->mapToScene(QPointF(l_pArea->width() / 2, l_pArea->height() / 2))));
}

void tst_MapDocument::countsFollowTheHost()
{
    // The host's four calls reach functions of the document.
    QVERIFY(QMetaObject::invokeMethod(m_pRoot, "onGatewayUpdate", Q_ARG(QVariant, 3)));
    QVERIFY(QMetaObject::invokeMethod(m_pRoot, "onUserUpdate", Q_ARG(QVariant, 5)));
    QCOMPARE(m_pRoot->property("gatewaysCount").toInt(), 3);
    QCOMPARE(m_pRoot->property("usersCount").toInt(), 5);
    const QString l_sDashboard = byName("dashboardText")->property("text").toString();
    const int l_iGatewayImage = l_sDashboard.indexOf("gatewayMarkerS.png");
    const int l_iUserImage = l_sDashboard.indexOf("userMarkerS.png");
    QVERIFY2(l_iGatewayImage >= 0 && l_iUserImage > l_iGatewayImage, qPrintable(l_sDashboard));
    QCOMPARE(l_sDashboard.indexOf("<b>3</b>", l_iGatewayImage) < l_iUserImage, true);
    QVERIFY(l_sDashboard.indexOf("<b>5</b>", l_iUserImage) > l_iUserImage);

    // The host's own counts replace them marker by marker.
    m_pHost->addGatewayMarker(QGeoCoordinate(45.5, 9.2), gateway("7", "CONNECTED", subnetsDocument({})));
    m_pHost->addUserMarker({});
    m_pHost->addUserMarker({});
    QCOMPARE(m_pRoot->property("gatewaysCount").toInt(), 1);
    QCOMPARE(m_pRoot->property("usersCount").toInt(), 2);
    m_pHost->clearMap();
    QCOMPARE(m_pHost->gatewayModel()->rowCount(), 0);
    QCOMPARE(m_pHost->userModel()->rowCount(), 0);
    QCOMPARE(m_pRoot->property("gatewaysCount").toInt(), 0);
    QCOMPARE(m_pRoot->property("usersCount").toInt(), 0);
    QTRY_COMPARE(markerAreas().count(), 0);
}

void tst_MapDocument::markerColourFollowsStatus()
{
    m_pHost->addGatewayMarker(QGeoCoordinate(45.5, 9.2), gateway("1", "DISCONNECTED", ""));
    m_pHost->addGatewayMarker(QGeoCoordinate(45.6, 9.3), gateway("2", "OFFLINE", ""));
    m_pHost->addGatewayMarker(QGeoCoordinate(45.7, 9.4), gateway("3", "CONNECTED", ""));
    QTRY_COMPARE(markerAreas().count(), 3);
    // Only the disconnected gateway (the one at 45.5) is red.
    QMap<double, QString> l_images;
    for (QQuickItem *l_pArea : markerAreas()) {
        const QString l_sSource = l_pArea->parentItem()->property("source").toUrl().toString();
        l_images.insert(markerCoordinate(l_pArea).latitude(), l_sSource.section('/', -1));
    }
    QCOMPARE(l_images.value(45.5), QStringLiteral("gatewayMarkerRed.png"));
    QCOMPARE(l_images.value(45.6), QStringLiteral("gatewayMarker.png"));
    QCOMPARE(l_images.value(45.7), QStringLiteral("gatewayMarker.png"));
}

void tst_MapDocument::popupHtmlPerDeviceStatus_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("cell");
    const QString l_sRed = "background-color: #e07f7f; color: #ffffff; white-space: pre; vertical-align: middle";
    const QString l_sGreen = "background-color: #92bd6c; color: #ffffff; white-space: pre;";
    const QString l_sGrey = "background-color: #b0b0b0; color: #606060; white-space: pre;";
    QTest::newRow("not connected") << "NOT CONNECTED" << "<span style=\"" + l_sRed + "\"> NOT CONNECTED </span>";
    QTest::newRow("connecting") << "CONNECTING" << "<span style=\"" + l_sGreen + "\"> CONNECTING </span>";
    QTest::newRow("connected") << "CONNECTED" << "<span style=\"" + l_sGreen + "\"> CONNECTED </span>";
    QTest::newRow("other word") << "ONLINE" << "<span style=\"" + l_sGrey + "\"> UNKNOWN </span>";
    QTest::newRow("markup as status") << "<i>x</i>" << "<span style=\"" + l_sGrey + "\"> UNKNOWN </span>";
    QTest::newRow("lower case") << "connected" << "<span style=\"" + l_sGrey + "\"> UNKNOWN </span>";
}

void tst_MapDocument::popupHtmlPerDeviceStatus()
{
    QFETCH(QString, status);
    QFETCH(QString, cell);
    const QString l_sHtml = call("generateSubnetsPopupHTML",
                                 subnetsDocument({subnet("192.168.10.0/24", {device("PLC", "plc1", "", status)})}))
                                .toString();
    QVERIFY2(l_sHtml.contains(cell), qPrintable(l_sHtml));
}

void tst_MapDocument::popupWithoutSubnets_data()
{
    QTest::addColumn<QString>("document");
    QTest::newRow("empty array") << subnetsDocument({});
    QTest::newRow("no document") << QString();
    QTest::newRow("not JSON") << QStringLiteral("{\"subnets\": [");
}

void tst_MapDocument::popupWithoutSubnets()
{
    QFETCH(QString, document);
    QCOMPARE(call("generateSubnetsPopupHTML", document).toString(), QStringLiteral("No devices registered."));
}

void tst_MapDocument::popupTable()
{
    const QString l_sHtml =
        call("generateSubnetsPopupHTML",
             subnetsDocument({subnet("192.168.10.0/24", {device("PLC", "plc1", "Press", "CONNECTED"),
                                                         device("HMI", "panel", "Line 2", "NOT CONNECTED")}),
                              subnet("192.168.20.0/24", {})}))
            .toString();
    QVERIFY(l_sHtml.startsWith("<table cellpadding=\"3\">"));
    // Header, each subnet with its device count, devices under their subnet
    // with their type image.
    const QStringList l_expected{
        " |ADDRESS|MAPPED ADDRESS|CONNECTED DEVICES| | ",
        "[subnets.png]|192.168.10.0/24|10.8.1.0/24|2| | ",
        " |[ic_plc.png]|plc1|Press|192.168.10.20| CONNECTED ",
        " |[ic_hmi.png]|panel|Line 2|192.168.10.20| NOT CONNECTED ",
        "[subnets.png]|192.168.20.0/24|10.8.1.0/24|0| | "};
    QCOMPARE(tableRows(l_sHtml), l_expected);
}

void tst_MapDocument::backendMarkupShownAsText()
{
    const QString l_sMarkup = QStringLiteral("<b>Press</b> & \"<img src=x>\"");
    const QString l_sHtml =
        call("generateSubnetsPopupHTML",
             subnetsDocument({subnet("<i>net</i>", {device("PLC", "<u>plc</u>", l_sMarkup, "CONNECTED")})}))
            .toString();
    const QString l_sShown = shownText(l_sHtml);
    QVERIFY2(l_sShown.contains(l_sMarkup), qPrintable(l_sShown));
    QVERIFY(l_sShown.contains("<i>net</i>"));
    QVERIFY(l_sShown.contains("<u>plc</u>"));
    QVERIFY(!l_sHtml.contains("<img src=x>"));

    // The hover popup shows the gateway's texts the same way.
    MarkerModel::MarkerAttributes l_attributes = gateway("4", "CONNECTED", "");
    l_attributes["name"] = l_sMarkup;
    m_pHost->addGatewayMarker(QGeoCoordinate(45.5, 9.2), l_attributes);
    showAllMarkers();
    QQuickItem *l_pArea = markerAreas().value(0);
    QVERIFY(l_pArea);
    QTest::mouseMove(m_pHost->view(), l_pArea->mapToScene(QPointF(30, 30)).toPoint());
    QObject *l_pPopup = l_pArea->parentItem()->findChild<QObject *>("gatewayPopup");
    QVERIFY(l_pPopup);
    QTRY_VERIFY(l_pPopup->property("visible").toBool());
    const QString l_sHover = shownText(l_pPopup->findChild<QObject *>("gatewayPopupText")->property("text").toString());
    QCOMPARE(l_sHover, "Name: " + l_sMarkup + "\nHW part no: TX-200\nVPN: PLANT\nStatus: CONNECTED\n"
                       "Public IP: 203.0.113.7\nVPN IP: n/a\nPosition: 45° 30' 0.0\" N, 9° 12' 0.0\" E");
    QTest::mouseMove(m_pHost->view(), QPoint(5, m_pHost->view()->height() - 5));
    QTRY_VERIFY(!l_pPopup->property("visible").toBool());
}

void tst_MapDocument::chosenGatewayKeepsItsPopup()
{
    const QString l_sSeven = subnetsDocument({subnet("192.168.7.0/24", {})});
    const QString l_sNine = subnetsDocument({subnet("192.168.9.0/24", {})});
    QObject *l_pText = byName("subnetsText");
    QObject *l_pPopup = byName("subnetsPopup");

    // Nothing chosen: every gateway's document replaces the popup's text,
    // which a hidden popup lays out only when it is about to show.
    const QString l_sHidden = l_pText->property("text").toString();
    m_pHost->addGatewayMarker(QGeoCoordinate(45.5, 9.2), gateway("7", "CONNECTED", l_sSeven));
    m_pHost->addGatewayMarker(QGeoCoordinate(44.4, 8.9), gateway("9", "CONNECTED", l_sNine));
    QCOMPARE(l_pText->property("text").toString(), l_sHidden);
    QVERIFY(QMetaObject::invokeMethod(l_pPopup, "open"));
    QTRY_VERIFY(l_pPopup->property("visible").toBool());
    QVERIFY(shownText(l_pText->property("text").toString()).contains("192.168.9.0/24"));
    QVERIFY(QMetaObject::invokeMethod(l_pPopup, "close"));
    QTRY_VERIFY(!l_pPopup->property("visible").toBool());

    // A click on gateway 7 chooses it and opens its popup.
    showAllMarkers();
    QQuickItem *l_pSeven = markerAt(m_pRoot, 45.5);
    QVERIFY(l_pSeven);
    QTest::mouseClick(m_pHost->view(), Qt::LeftButton, Qt::NoModifier,
                      l_pSeven->mapToScene(QPointF(30, 30)).toPoint());
    QTRY_VERIFY(l_pPopup->property("visible").toBool());
    QCOMPARE(m_pRoot->property("gatewayID").toString(), QStringLiteral("7"));
    QVERIFY(shownText(l_pText->property("text").toString()).contains("192.168.7.0/24"));

    // Gateway 9's data no longer replaces it; gateway 7's does.
    QVERIFY(QMetaObject::invokeMethod(m_pRoot, "onForceSubnetsPopupCode", Q_ARG(QVariant, l_sNine),
                                      Q_ARG(QVariant, "9")));
    QVERIFY(shownText(l_pText->property("text").toString()).contains("192.168.7.0/24"));
    const QString l_sSevenChanged = subnetsDocument({subnet("192.168.77.0/24", {})});
    call("onForceSubnetsPopupCode", l_sSevenChanged, "7", 2);
    QVERIFY(shownText(l_pText->property("text").toString()).contains("192.168.77.0/24"));
    QVERIFY(l_pPopup->property("visible").toBool());

    // A VPN change forgets the choice.
    QVERIFY(QMetaObject::invokeMethod(m_pRoot, "onResetGatewayID", Q_ARG(QVariant, 2)));
    QCOMPARE(m_pRoot->property("gatewayID").toString(), QStringLiteral("-1"));
    QCOMPARE(byName("mainMap")->property("vpnChanged").toBool(), true);
    call("onForceSubnetsPopupCode", l_sNine, "9", 2);
    QVERIFY(shownText(l_pText->property("text").toString()).contains("192.168.9.0/24"));
}

void tst_MapDocument::resetViewShowsEveryMarkerWhole_data()
{
    // Latitude, longitude per marker.
    QTest::addColumn<QVector<QPointF>>("positions");
    QTest::newRow("north and south") << QVector<QPointF>{{53.55, 9.99}, {45.46, 9.19}};
    QTest::newRow("east and west") << QVector<QPointF>{{48.85, 2.35}, {48.21, 16.37}};
    QTest::newRow("four corners and the middle")
        << QVector<QPointF>{{55.0, 5.0}, {55.0, 15.0}, {45.0, 5.0}, {45.0, 15.0}, {50.0, 10.0}};
    QTest::newRow("close together") << QVector<QPointF>{{45.500, 9.200}, {45.505, 9.210}};
    QTest::newRow("one") << QVector<QPointF>{{45.5, 9.2}};
    QTest::newRow("two on one spot") << QVector<QPointF>{{45.5, 9.2}, {45.5, 9.2}};
}

// "Reset View" (and the fit after a VPN change) shows every marker image
// whole inside the map and clear of the button, not just its tip.
void tst_MapDocument::resetViewShowsEveryMarkerWhole()
{
    QFETCH(QVector<QPointF>, positions);
    int l_iId = 0;
    for (const QPointF &l_position : positions)
        m_pHost->addGatewayMarker(QGeoCoordinate(l_position.x(), l_position.y()),
                                  gateway(QString::number(++l_iId), "CONNECTED", ""));
    QTRY_COMPARE(markerAreas().count(), positions.count());
    QObject *l_pMap = byName("mainMap");
    // From a world view elsewhere, so the fit has to move and zoom in.
    l_pMap->setProperty("zoomLevel", 1);
    l_pMap->setProperty("center", QVariant::fromValue(QGeoCoordinate(-60.0, 120.0)));
    QVERIFY(QMetaObject::invokeMethod(l_pMap, "resetView"));
    // A fit, not a world view: apart, the markers spread over the map.
    const bool l_boApart = positions.count() > 1 && positions.first() != positions.last();
    QTRY_VERIFY2(markersFitted(l_boApart).isEmpty(), qPrintable(markersFitted(l_boApart)));
}

// A fit asked for before the map has a usable size happens once it has one,
// and a new size of a view the user left as fitted fits again (the window is
// maximised after the first fill); a view the user moved stays.
void tst_MapDocument::resizeFitsAnUntouchedView()
{
    m_pHost->addGatewayMarker(QGeoCoordinate(45.5, 9.2), gateway("1", "CONNECTED", ""));
    m_pHost->addGatewayMarker(QGeoCoordinate(41.9, 12.5), gateway("2", "CONNECTED", ""));
    QTRY_COMPARE(markerAreas().count(), 2);
    QObject *l_pMap = byName("mainMap");
    // The fit after a VPN change waits for a count of marker changes that
    // can arrive at any time; it is another rule, and none is pending here.
    l_pMap->setProperty("vpnChanged", false);
    auto l_resize = [&](int p_iWidth, int p_iHeight) {
        m_pHost->resize(p_iWidth, p_iHeight);
        QTRY_COMPARE(QSizeF(l_pMap->property("width").toDouble(), l_pMap->property("height").toDouble()),
                     QSizeF(m_pHost->view()->size()));
        // The new size queues its fit for later; let it run before looking.
        QCoreApplication::sendPostedEvents();
    };

    l_resize(120, 120);
    QVERIFY(QMetaObject::invokeMethod(l_pMap, "resetView"));
    QVERIFY(l_pMap->property("fitPending").toBool());
    l_resize(1100, 800);
    QTRY_VERIFY2(markersFitted(true).isEmpty(), qPrintable(markersFitted(true)));

    l_resize(600, 450);
    QTRY_VERIFY2(markersFitted(true).isEmpty(), qPrintable(markersFitted(true)));
    QTRY_COMPARE(l_pMap->property("fittedZoom"), l_pMap->property("zoomLevel"));

    const QGeoCoordinate l_moved(30.0, 30.0);
    l_pMap->setProperty("center", QVariant::fromValue(l_moved));
    l_resize(1100, 800);
    QCOMPARE(l_pMap->property("center").value<QGeoCoordinate>().toString(), l_moved.toString());
}

QString tst_MapDocument::markersFitted(bool p_boSpread) const
{
    const QRectF l_view(QPointF(0, 0), m_pHost->view()->size());
    auto *l_pButton = qobject_cast<QQuickItem *>(byName("resetButton"));
    const QRectF l_button = l_pButton->mapRectToScene(l_pButton->boundingRect());
    QRectF l_spread;
    QString l_sFault;
    QDebug l_out(&l_sFault);
    for (QQuickItem *l_pArea : markerAreas()) {
        const QRectF l_marker = l_pArea->mapRectToScene(l_pArea->boundingRect());
        if (!l_view.contains(l_marker) || l_marker.intersects(l_button))
            l_out << "marker" << markerCoordinate(l_pArea) << "at" << l_marker << "in" << l_view << "button"
                  << l_button;
        l_spread |= l_marker;
    }
    if (p_boSpread && l_spread.height() <= l_view.height() / 2 && l_spread.width() <= l_view.width() / 2)
        l_out << "markers only over" << l_spread << "of" << l_view;
    return l_sFault;
}

int main(int argc, char **argv)
{
    return runMapTest<tst_MapDocument>(argc, argv);
}

#include "tst_mapdocument.moc"
