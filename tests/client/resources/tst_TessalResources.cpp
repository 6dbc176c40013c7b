#include "TessalResources.h"

#include <QColor>
#include <QDirIterator>
#include <QFontInfo>
#include <QImage>
#include <QImageReader>
#include <QMap>
#include <QRegularExpression>
#include <QtTest>

namespace {

// Every image the forms, delegates, tray and map document load, with the room
// the place that shows it leaves: none of them is scaled up, so a larger image
// pushes the layout apart and a much smaller one looks lost.
struct ImageUse
{
    const char *path;
    QSize maximum;
    int minimumSide;
};

const ImageUse kImages[] = {
    // logos and window icons; the wide logo must not widen the side panel
    // (label minimum 150 x 40), the tall one must fit the login form's column
    {":/images/logo_tessal.png", {150, 40}, 30},
    {":/images/logo_tessal_vertical.png", {70, 247}, 60},
    {":/images/logo_ico_32x32.png", {32, 32}, 32},
    {":/images/logo_ico_64x64_White.png", {64, 64}, 64},
    {":/images/logo_ico_64x64_Yellow.png", {64, 64}, 64},
    {":/images/logo_ico_64x64_Green.png", {64, 64}, 64},
    // side menu: painted in a 40 pixel high band, text from x 55
    {":/images/map.png", {40, 40}, 24},
    {":/images/map_white.png", {40, 40}, 24},
    {":/images/connections.png", {40, 40}, 24},
    {":/images/connections_white.png", {40, 40}, 24},
    {":/images/devices.png", {40, 40}, 24},
    {":/images/devices_white.png", {40, 40}, 24},
    {":/images/networks.png", {40, 40}, 24},
    {":/images/networks_white.png", {40, 40}, 24},
    {":/images/gw_icon_1.png", {40, 40}, 24},
    {":/images/gw_icon_1_white.png", {40, 40}, 24},
    {":/images/users.png", {40, 40}, 24},
    {":/images/users_white.png", {40, 40}, 24},
    {":/images/settings.png", {40, 40}, 24},
    {":/images/settings_white.png", {40, 40}, 24},
    // row strip and button icons: scaled down to the button's icon size
    {":/images/forbidden.png", {64, 64}, 16},
    {":/images/cancel.png", {64, 64}, 16},
    {":/images/delete.png", {64, 64}, 16},
    {":/images/delete_White.png", {64, 64}, 16},
    {":/images/edit.png", {64, 64}, 16},
    {":/images/edit_White.png", {64, 64}, 16},
    {":/images/connect.png", {64, 64}, 16},
    {":/images/save.png", {64, 64}, 16},
    {":/images/up.png", {64, 64}, 16},
    {":/images/down.png", {64, 64}, 16},
    {":/images/add.png", {64, 64}, 16},
    {":/images/add_White.png", {64, 64}, 16},
    {":/images/power.png", {64, 64}, 16},
    {":/images/power_ing.png", {64, 64}, 16},
    {":/images/power_on.png", {64, 64}, 16},
    {":/images/checked.png", {64, 64}, 16},
    {":/images/access.png", {64, 64}, 16},
    {":/images/user.png", {64, 64}, 16},
    {":/images/refresh.png", {64, 64}, 16},
    {":/images/refresh_alert.png", {64, 64}, 16},
    // style-sheet images: drawn at their own size inside the sub-control
    {":/images/DropDownIcon.png", {30, 30}, 8},
    {":/images/checkbox_checked.png", {24, 24}, 16},
    {":/images/checkbox_unchecked.png", {24, 24}, 16},
    {":/images/switch_on.png", {60, 30}, 20},
    {":/images/switch_off.png", {60, 30}, 20},
    // type icons of the 50 pixel rows, whose text starts 50 pixels in
    {":/images/ic_desktop.png", {50, 50}, 32},
    {":/images/ic_hmi.png", {50, 50}, 32},
    {":/images/ic_plc.png", {50, 50}, 32},
    {":/images/pcb_icon.png", {50, 50}, 32},
    {":/images/device_icon.png", {50, 50}, 32},
    {":/images/gw_48x48.png", {50, 50}, 32},
    {":/images/unknown-dev.png", {50, 50}, 32},
    {":/images/subnet.png", {50, 50}, 32},
    // launcher buttons: icon size 50 x 50
    {":/images/web.png", {50, 50}, 40},
    {":/images/shared_folder_2.png", {50, 50}, 40},
    {":/images/ssh.png", {50, 50}, 40},
    {":/images/vnc.png", {50, 50}, 40},
    {":/images/rdp.png", {50, 50}, 40},
    {":/images/action.png", {50, 50}, 40},
    // spinners: the small one replaces the logos (40 high in the side panel,
    // 70 wide in the login form); the large one fills the 212 x 233 waiting
    // dialog above its ABORT button
    {":/images/loading.gif", {70, 40}, 24},
    {":/images/spinner_processing.gif", {212, 200}, 64},
    // the map document's set: markers shown at 60 x 60, the rest inline in
    // its dashboard and popup text at their own size
    {":/gatewayMarker.png", {60, 60}, 60},
    {":/gatewayMarkerRed.png", {60, 60}, 60},
    {":/gatewayMarkerS.png", {40, 40}, 16},
    {":/userMarkerS.png", {40, 40}, 16},
    {":/subnets.png", {32, 32}, 16},
    {":/ic_desktop.png", {32, 32}, 16},
    {":/ic_hmi.png", {32, 32}, 16},
    {":/ic_plc.png", {32, 32}, 16},
    {":/pcb_icon.png", {32, 32}, 16},
    {":/device_icon.png", {32, 32}, 16},
    {":/gw_icon.png", {32, 32}, 16},
};

QImage load(const QString &p_sPath)
{
    QImageReader reader(p_sPath);
    return reader.read().convertToFormat(QImage::Format_ARGB32);
}

bool differs(QRgb p_a, QRgb p_b)
{
    return qAbs(qAlpha(p_a) - qAlpha(p_b)) > 24 || qAbs(qRed(p_a) - qRed(p_b)) > 24
           || qAbs(qGreen(p_a) - qGreen(p_b)) > 24 || qAbs(qBlue(p_a) - qBlue(p_b)) > 24;
}

// Share of pixels that stand out from the corner pixel (the transparent or
// plain background every image here has).
double drawnShare(const QImage &p_image)
{
    const QRgb background = p_image.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < p_image.height(); ++y)
        for (int x = 0; x < p_image.width(); ++x)
            drawn += differs(p_image.pixel(x, y), background) ? 1 : 0;
    return double(drawn) / (p_image.width() * p_image.height());
}

// The hue most visible pixels share, or -1 when the image has no clear colour.
int dominantHue(const QImage &p_image)
{
    QMap<int, int> buckets;   // 10 degree buckets
    for (int y = 0; y < p_image.height(); ++y)
        for (int x = 0; x < p_image.width(); ++x) {
            const QColor c = QColor::fromRgba(p_image.pixel(x, y));
            if (c.alpha() > 200 && c.hsvSaturation() > 90 && c.value() > 90)
                ++buckets[c.hsvHue() / 10];
        }
    int best = -1, count = p_image.width() * p_image.height() / 20;
    for (auto it = buckets.cbegin(); it != buckets.cend(); ++it)
        if (it.value() > count) {
            best = it.key() * 10 + 5;
            count = it.value();
        }
    return best;
}

} // namespace

class tst_TessalResources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void imageIsDrawnAndFits_data();
    void imageIsDrawnAndFits();
    void noOtherImagesAreCompiledIn();
    void whiteVariantsAreWhite_data();
    void whiteVariantsAreWhite();
    void stateColours_data();
    void stateColours();
    void spinnersLoopAndMove_data();
    void spinnersLoopAndMove();
    void mapMarkerTipsAtItsAnchor_data();
    void mapMarkerTipsAtItsAnchor();
    void windowsFamiliesResolveToInstalledOnes_data();
    void windowsFamiliesResolveToInstalledOnes();
};

void tst_TessalResources::initTestCase()
{
    QString error;
    QVERIFY2(TessalResources::init(&error), qPrintable(error));
    QVERIFY(TessalResources::init());   // again: harmless
}

void tst_TessalResources::imageIsDrawnAndFits_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<int>("minimumSide");
    for (const ImageUse &use : kImages)
        QTest::newRow(use.path) << QString(use.path) << use.maximum << use.minimumSide;
}

void tst_TessalResources::imageIsDrawnAndFits()
{
    QFETCH(QString, path);
    QFETCH(QSize, maximum);
    QFETCH(int, minimumSide);

    const QImage image = load(path);
    QVERIFY2(!image.isNull(), qPrintable(path + " does not load"));
    QVERIFY2(image.width() <= maximum.width() && image.height() <= maximum.height(),
             qPrintable(QString("%1x%2").arg(image.width()).arg(image.height())));
    QVERIFY(qMin(image.width(), image.height()) >= minimumSide);

    // A size in the name is a promise to whoever picked the name.
    const QRegularExpressionMatch named = QRegularExpression("(\\d+)x(\\d+)").match(path);
    if (named.hasMatch())
        QCOMPARE(image.size(), QSize(named.captured(1).toInt(), named.captured(2).toInt()));

    // Not blank, not a flat patch, not a speck.
    QVERIFY2(drawnShare(image) > 0.04, qPrintable(QString::number(drawnShare(image))));
    bool opaqueSomewhere = false;
    for (int y = 0; y < image.height() && !opaqueSomewhere; ++y)
        for (int x = 0; x < image.width() && !opaqueSomewhere; ++x)
            opaqueSomewhere = qAlpha(image.pixel(x, y)) > 200;
    QVERIFY(opaqueSomewhere);
}

void tst_TessalResources::noOtherImagesAreCompiledIn()
{
    // A misspelt file (the names are case-sensitive: "add_White" but
    // "map_white") would leave the form's image empty without any error.
    QSet<QString> expected;
    for (const ImageUse &use : kImages)
        expected.insert(use.path);

    QSet<QString> found;
    QDirIterator images(":/images", QDir::Files);
    while (images.hasNext())
        found.insert(images.next());
    QDirIterator root(":/", QDir::Files);
    while (root.hasNext()) {
        const QString path = root.next();
        if (path.endsWith(".png") || path.endsWith(".gif"))
            found.insert(path);
    }
    QCOMPARE(found - expected, QSet<QString>());
    QCOMPARE(expected - found, QSet<QString>());
}

void tst_TessalResources::whiteVariantsAreWhite_data()
{
    // The selected side-menu row and the grey user rows need white glyphs; the
    // plain variant sits on dark grey or white and must not be white itself.
    QTest::addColumn<QString>("white");
    QTest::addColumn<QString>("plain");
    for (const char *name : {"map", "connections", "devices", "networks", "gw_icon_1", "users", "settings"})
        QTest::newRow(name) << QString(":/images/%1_white.png").arg(name) << QString(":/images/%1.png").arg(name);
    for (const char *name : {"add", "edit", "delete"})
        QTest::newRow(name) << QString(":/images/%1_White.png").arg(name) << QString(":/images/%1.png").arg(name);
}

void tst_TessalResources::whiteVariantsAreWhite()
{
    QFETCH(QString, white);
    QFETCH(QString, plain);

    auto lightShare = [](const QImage &p_image) {
        int visible = 0, light = 0;
        for (int y = 0; y < p_image.height(); ++y)
            for (int x = 0; x < p_image.width(); ++x) {
                const QRgb px = p_image.pixel(x, y);
                if (qAlpha(px) < 160)
                    continue;
                ++visible;
                light += qMin(qRed(px), qMin(qGreen(px), qBlue(px))) >= 220 ? 1 : 0;
            }
        return visible ? double(light) / visible : 0.0;
    };
    QVERIFY2(lightShare(load(white)) > 0.95, qPrintable(white));
    QVERIFY2(lightShare(load(plain)) < 0.1, qPrintable(plain));
}

void tst_TessalResources::stateColours_data()
{
    // Where the colour is the message: the tray icon per VPN state, the PPTP
    // button per link state, the disconnected gateway's marker. -1: no colour.
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("hueLow");
    QTest::addColumn<int>("hueHigh");
    QTest::newRow("tray disconnected") << ":/images/logo_ico_64x64_White.png" << -1 << -1;
    QTest::newRow("tray connecting") << ":/images/logo_ico_64x64_Yellow.png" << 30 << 60;
    QTest::newRow("tray connected") << ":/images/logo_ico_64x64_Green.png" << 75 << 150;
    QTest::newRow("pptp idle") << ":/images/power.png" << -1 << -1;
    QTest::newRow("pptp dialling") << ":/images/power_ing.png" << 25 << 55;
    QTest::newRow("pptp up") << ":/images/power_on.png" << 75 << 150;
    QTest::newRow("gateway") << ":/gatewayMarker.png" << 180 << 220;
    QTest::newRow("gateway disconnected") << ":/gatewayMarkerRed.png" << 0 << 15;
}

void tst_TessalResources::stateColours()
{
    QFETCH(QString, path);
    QFETCH(int, hueLow);
    QFETCH(int, hueHigh);

    const int hue = dominantHue(load(path));
    if (hueLow < 0)
        QCOMPARE(hue, -1);
    else
        QVERIFY2(hue >= hueLow && hue <= hueHigh, qPrintable(QString::number(hue)));
}

void tst_TessalResources::spinnersLoopAndMove_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("loading") << ":/images/loading.gif";
    QTest::newRow("processing") << ":/images/spinner_processing.gif";
}

void tst_TessalResources::spinnersLoopAndMove()
{
    QFETCH(QString, path);

    QImageReader reader(path);
    QVERIFY(reader.supportsAnimation());
    QVERIFY(reader.imageCount() >= 6);
    QCOMPARE(reader.loopCount(), -1);   // runs for as long as it is shown

    QImage first;
    QSet<QByteArray> distinct;
    for (int i = 0; i < reader.imageCount(); ++i) {
        const QImage frame = reader.read().convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!frame.isNull(), qPrintable(QString("frame %1").arg(i)));
        QVERIFY(reader.nextImageDelay() > 0 && reader.nextImageDelay() <= 200);
        if (first.isNull())
            first = frame;
        QCOMPARE(frame.size(), first.size());
        distinct.insert(QByteArray(reinterpret_cast<const char *>(frame.constBits()), int(frame.sizeInBytes())));
    }
    QCOMPARE(distinct.size(), reader.imageCount());
}

void tst_TessalResources::mapMarkerTipsAtItsAnchor_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("normal") << ":/gatewayMarker.png";
    QTest::newRow("red") << ":/gatewayMarkerRed.png";
}

void tst_TessalResources::mapMarkerTipsAtItsAnchor()
{
    // The map anchors a marker at 50 % of its width and 78 % of its height:
    // the pin's point must be there, or every gateway is drawn off its place.
    QFETCH(QString, path);
    const QImage image = load(path);
    const int x = image.width() / 2;
    int tip = -1;
    for (int y = 0; y < image.height(); ++y)
        if (qAlpha(image.pixel(x, y)) > 200)
            tip = y;
    QVERIFY(tip >= 0);
    QVERIFY2(qAbs(tip - image.height() * 0.78) <= 2.0, qPrintable(QString::number(tip)));
}

void tst_TessalResources::windowsFamiliesResolveToInstalledOnes_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("installed");
    QTest::newRow("Calibri") << "Calibri" << "Carlito";
    QTest::newRow("calibri") << "calibri" << "Carlito";
    QTest::newRow("Franklin Gothic Medium Cond") << "Franklin Gothic Medium Cond" << "Liberation Sans Narrow";
    QTest::newRow("Franklin Gothic Demi Cond") << "Franklin Gothic Demi Cond" << "Liberation Sans Narrow";
    QTest::newRow("Verdana") << "Verdana" << "DejaVu Sans";
    QTest::newRow("Arial") << "Arial" << "Liberation Sans";
    QTest::newRow("Arial Narrow") << "Arial Narrow" << "Liberation Sans Narrow";
    QTest::newRow("MS Shell Dlg 2") << "MS Shell Dlg 2" << "Liberation Sans";
}

void tst_TessalResources::windowsFamiliesResolveToInstalledOnes()
{
    QFETCH(QString, family);
    QFETCH(QString, installed);
    QFont font(family, 10);
    QCOMPARE(QFontInfo(font).family(), installed);
    font.setBold(true);
    QCOMPARE(QFontInfo(font).family(), installed);
}

QTEST_MAIN(tst_TessalResources)
#include "tst_TessalResources.moc"
