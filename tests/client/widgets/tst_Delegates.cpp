/*
 * Paints single items with the item delegates into a PaintRecorder and compares what was drawn
 * (fills, border lines, texts with their fonts, icons) with the expected colours and positions.
 * The roles set on an item choose the kind of row a delegate paints. Each case builds an item,
 * passes it to paint(), which sorts the recorded operations by kind, and then checks them with
 * verifyIcon() and verifyText(). Size hints are asked for directly, without painting. The icon
 * checks load images from the client's resources, so these are set up before the first test.
 */
#include "ConnectionTableDelegate.h"
#include "DeviceTableDelegate.h"
#include "EditorsComboBoxDelegate.h"
#include "ItemRoles.h"
#include "SideMenuDelegate.h"
#include "TessalResources.h"
#include "VpnComboBoxDelegate.h"

#include "PaintRecorder.h"

#include <QPainter>
#include <QStandardItem>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QtTest>

namespace {

using Op = PaintRecorder::Op;

// Items are painted away from the origin, so offsets that forget the
// item's position show.
const QRect kItem(20, 100, 300, 60);

// The recorder's surface of 400 by 300 holds the whole item, which ends at x 320 and y 160. Each
// painted row gets a fresh object, so the counts cover that row alone.
struct Painted
{
    PaintRecorder recorder{QSize(400, 300)};
    QList<Op> shapes, lines, texts, pixmaps;
};

// Paints one item with the delegate and sorts what was drawn.
void paint(const QAbstractItemDelegate &p_delegate, QStandardItem *p_pItem, bool p_boSelected, Painted &p_out)
{
    QStandardItemModel model;
    // The model takes ownership of the item and deletes it when this function returns, so callers
    // hand over a new item each time and must not use it afterwards.
    model.appendRow(p_pItem);
    QStyleOptionViewItem option;
    option.rect = kItem;
    option.state = QStyle::State_Enabled | (p_boSelected ? QStyle::State_Selected : QStyle::State_None);
    // An unusual colour, the same as kHighlight: a fill that matches it can only have come from
    // the option's palette and not from a constant in the delegate.
    option.palette.setColor(QPalette::Highlight, QColor(1, 2, 3));
    // Differs from the fonts most rows are expected to use, so a delegate that forgets to set its
    // own font is noticed.
    option.font = QFont("Carlito", 9);
    {
        // The inner block ends the painter before the recorder is read.
        QPainter painter(&p_out.recorder);
        p_delegate.paint(&painter, option, model.index(0, 0));
    }
    p_out.shapes = p_out.recorder.ops(Op::Shape);
    p_out.lines = p_out.recorder.ops(Op::Line);
    p_out.texts = p_out.recorder.ops(Op::Text);
    p_out.pixmaps = p_out.recorder.ops(Op::Pixmap);
}

// Makes an item on the heap with the text and the given roles. It has no owner until it is
// appended to a model.
QStandardItem *item(const QString &p_sText, const QMap<int, QVariant> &p_roles = {})
{
    auto *i = new QStandardItem(p_sText);
    for (auto it = p_roles.cbegin(); it != p_roles.cend(); ++it)
        i->setData(it.value(), it.key());
    return i;
}

// The image a resource icon gives at the size it was drawn.
QImage resourceImage(const QString &p_sPath, const QSizeF &p_size)
{
    // Sends the resource through QIcon as well, so it is scaled in the same way as a drawn icon
    // and the two images can be compared exactly.
    return QIcon(QPixmap(p_sPath)).pixmap(p_size.toSize()).toImage();
}

// An icon drawn left-centre in p_area, from the resource p_sPath.
void verifyIcon(const Op &p_op, const QRect &p_area, const QString &p_sPath)
{
    // Names the missing file on failure. Without this check a wrong path could compare one empty
    // image with another.
    QVERIFY2(!QPixmap(p_sPath).isNull(), qPrintable(p_sPath));
    QCOMPARE(p_op.rect.left(), qreal(p_area.left()));
    // Allows one pixel for rounding: the item's centre is at y 130, and an icon 25 high drawn from
    // y 117 has its centre at 129.5. QRectF is used because QRect::center() rounds to whole
    // pixels.
    QVERIFY(qAbs(p_op.rect.center().y() - QRectF(p_area).center().y()) <= 1.0);
    QVERIFY(p_op.image == resourceImage(p_sPath, p_op.rect.size()));
}

// Checks the text, its x position, pen and font. The y position depends on font metrics and is
// left to the callers, which test it against bounds. The family compared is the one asked for, so
// the font need not be installed. A failed check returns from this helper only: the calling test
// is marked as failed but runs on.
void verifyText(const Op &p_op, const QString &p_sText, int p_iLeft, const QColor &p_colour, const QString &p_sFamily,
                int p_iPointSize, int p_iWeight, bool p_boItalic = false)
{
    QCOMPARE(p_op.sText, p_sText);
    QCOMPARE(p_op.point.x(), qreal(p_iLeft));
    QCOMPARE(p_op.pen, p_colour);
    QCOMPARE(p_op.font.family(), p_sFamily);
    QCOMPARE(p_op.font.pointSize(), p_iPointSize);
    QCOMPARE(p_op.font.weight(), p_iWeight);
    QCOMPARE(p_op.font.italic(), p_boItalic);
}

const QColor kBlue(0, 155, 219);
// Must stay equal to the highlight colour that paint() puts into the palette.
const QColor kHighlight(1, 2, 3);
const QColor kGreyText(80, 80, 80);
// The font family expected in the rows of both combo box delegates.
const QString kCombo = QStringLiteral("Franklin Gothic Medium Cond");

} // namespace

class tst_Delegates : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void editorsComboRows();
    void vpnComboRows();
    void comboSizeHints();
    void sideMenuRows();
    void deviceTableRows_data();
    void deviceTableRows();
    void deviceTableOtherKindPaintsNothing();
    void connectionTableTitlesAndMessages();
    void connectionTableObjectRows_data();
    void connectionTableObjectRows();
    void tablesAndMenuAre200By60();
};

void tst_Delegates::initTestCase()
{
    QVERIFY(TessalResources::init());
}

void tst_Delegates::editorsComboRows()
{
    EditorsComboBoxDelegate delegate;
    {
        Painted p;
        // ROLE_GROUP makes this a header: a blue bar with bold white text, painted without any
        // selection.
        paint(delegate, item("vpn-north", {{ROLE_GROUP, "parent"}, {ROLE_INDENT, false}}), false, p);
        QCOMPARE(p.shapes.size(), 1);
        // For the item at (20, 100), 300 by 60, the bar starts at (19, 105) and is 301 by 55: one
        // pixel further left, with a gap of 5 above.
        QCOMPARE(p.shapes[0].rect, QRectF(kItem.adjusted(-1, 5, 0, 0)));
        QCOMPARE(p.shapes[0].brush.color(), kBlue);
        QCOMPARE(p.shapes[0].pen, QColor(Qt::white));
        QCOMPARE(p.texts.size(), 1);
        verifyText(p.texts[0], "vpn-north", kItem.left() + 5, Qt::white, kCombo, 11, QFont::Bold);
        // Moved down by 9 at the top, drawn from the top.
        QVERIFY(p.texts[0].point.y() > kItem.top() + 9);
        // The baseline has to lie between y 109 and y 129, in the upper half of the item.
        QVERIFY(p.texts[0].point.y() < kItem.center().y());
    }
    {
        Painted p;
        paint(delegate, item("gw-1 (alice)", {{ROLE_GROUP, "child"}, {ROLE_INDENT, true}}), false, p);
        QVERIFY(p.shapes.isEmpty());
        QCOMPARE(p.texts.size(), 1);
        // Indented entries start at 30 from the item's left edge, x 50 here, and the others at 5,
        // x 25. An entry that is not selected has no fill.
        verifyText(p.texts[0], "gw-1 (alice)", kItem.left() + 30, Qt::black, kCombo, 11, QFont::Normal);
    }
    {
        Painted p;
        // ROLE_INDENT is not set at all, and the missing value counts as false: the text starts at
        // 5.
        paint(delegate, item("10.0.0.0/24", {{ROLE_GROUP, "child"}}), true, p);
        QCOMPARE(p.shapes.size(), 1);
        QCOMPARE(p.shapes[0].rect, QRectF(kItem));
        QCOMPARE(p.shapes[0].brush.color(), kHighlight);
        QCOMPARE(p.shapes[0].pen, QColor(Qt::transparent));
        // value(0) gives a default operation when nothing was drawn, so the check fails in the
        // normal way where an index into an empty list would stop the program.
        verifyText(p.texts.value(0), "10.0.0.0/24", kItem.left() + 5, Qt::white, kCombo, 11, QFont::Normal);
    }
    {
        // Neither "parent" nor "child": only a selection is painted.
        Painted unselected;
        paint(delegate, item("stray"), false, unselected);
        // ops() without a kind returns operations of all kinds, so this rules out lines and icons
        // too.
        QVERIFY(unselected.recorder.ops().isEmpty());
        Painted selected;
        paint(delegate, item("stray"), true, selected);
        QCOMPARE(selected.recorder.ops().size(), 1);
        QCOMPARE(selected.shapes.value(0).brush.color(), kHighlight);
    }
}

void tst_Delegates::vpnComboRows()
{
    VpnComboBoxDelegate delegate;
    {
        Painted p;
        paint(delegate, item("Org A", {{ROLE_GROUP, "parent"}}), false, p);
        // Unlike the editors' header, this bar is inset on three sides: it starts at (25, 105) and
        // is 295 by 50. The text begins right at the bar's left edge, with no further margin.
        const QRect header = kItem.adjusted(5, 5, 0, -5);
        QCOMPARE(p.shapes.size(), 1);
        QCOMPARE(p.shapes[0].rect, QRectF(header));
        QCOMPARE(p.shapes[0].brush.color(), kBlue);
        QCOMPARE(p.shapes[0].pen, QColor(Qt::white));
        verifyText(p.texts.value(0), "Org A", header.left(), Qt::white, kCombo, 11, QFont::Bold);
    }
    {
        Painted p;
        // The indented entry gets the network icon at x 25 and its text at x 55. The entry without
        // indent in the next block has no icon and starts its text at x 25.
        paint(delegate, item("vpn-1", {{ROLE_GROUP, "child"}, {ROLE_ID, 4}, {ROLE_INDENT, true}}), false, p);
        QCOMPARE(p.pixmaps.size(), 1);
        verifyIcon(p.pixmaps[0], kItem.adjusted(5, 0, 0, 0), ":/images/networks.png");
        verifyText(p.texts.value(0), "vpn-1", kItem.left() + 35, Qt::black, kCombo, 11, QFont::Normal);
    }
    {
        Painted p;
        paint(delegate, item("vpn-2", {{ROLE_GROUP, "child"}, {ROLE_ID, 5}}), true, p);
        QVERIFY(p.pixmaps.isEmpty());
        QCOMPARE(p.shapes.value(0).brush.color(), kHighlight);
        verifyText(p.texts.value(0), "vpn-2", kItem.left() + 5, Qt::white, kCombo, 11, QFont::Normal);
    }
    {
        Painted p;
        // Without a group role and without a selection, nothing at all may be drawn.
        paint(delegate, item("stray"), false, p);
        QVERIFY(p.recorder.ops().isEmpty());
    }
}

void tst_Delegates::comboSizeHints()
{
    QStandardItemModel model;
    model.appendRow(item("Org A", {{ROLE_GROUP, "parent"}}));
    model.appendRow(item("a rather long entry name", {{ROLE_GROUP, "child"}}));
    QStyleOptionViewItem option;
    option.font = QFont("Carlito", 11);
    // Gives the reference value: for entries both delegates are expected to return the hint of the
    // plain QItemDelegate, and only headers have a fixed size.
    const QItemDelegate plain;
    const EditorsComboBoxDelegate editors;
    const VpnComboBoxDelegate vpn;
    // The casts give the list one element type. Pointers to two different classes would leave the
    // type of the braced list undeducible.
    for (const QItemDelegate *delegate : {static_cast<const QItemDelegate *>(&editors),
                                          static_cast<const QItemDelegate *>(&vpn)}) {
        QCOMPARE(delegate->sizeHint(option, model.index(0, 0)), QSize(100, 30));
        QCOMPARE(delegate->sizeHint(option, model.index(1, 0)), plain.sizeHint(option, model.index(1, 0)));
    }
}

void tst_Delegates::sideMenuRows()
{
    SideMenuDelegate delegate;
    // Two different images, so the test can tell which of them was drawn: the decoration normally,
    // the one under ROLE_SELECTED_ICON when the row is selected.
    const QPixmap icon(":/images/devices.png");
    const QPixmap white(":/images/devices_white.png");
    const QMap<int, QVariant> roles = {
        {Qt::DecorationRole, icon}, {ROLE_SECOND_LINE, "Remote devices"}, {ROLE_SELECTED_ICON, white}};
    {
        Painted p;
        paint(delegate, item("DEVICES", roles), false, p);
        QCOMPARE(p.shapes.size(), 1);
        QCOMPARE(p.shapes[0].rect, QRectF(kItem));
        QCOMPARE(p.shapes[0].brush.color(), QColor(53, 53, 53));
        // Four lines make the border, all in one colour. The colour changes with the selection,
        // the number does not.
        QCOMPARE(p.lines.size(), 4);
        for (const Op &line : p.lines)
            QCOMPARE(line.pen, QColor(211, 211, 211));
        QCOMPARE(p.pixmaps.size(), 1);
        // The icon area is the item inset by 10 on each side, so the icon starts at x 30 and the
        // texts at x 75.
        verifyIcon(p.pixmaps[0], kItem.adjusted(10, 10, -10, -10), ":/images/devices.png");
        QCOMPARE(p.texts.size(), 2);
        verifyText(p.texts[0], "DEVICES", kItem.left() + 55, QColor(200, 200, 200), "Verdana", 10, QFont::Normal);
        verifyText(p.texts[1], "Remote devices", kItem.left() + 55, QColor(200, 200, 200), "Arial Narrow", 8,
                   QFont::Normal);
        // The title sits on the upper part's bottom, the subtitle below 30.
        QVERIFY(p.texts[0].point.y() <= kItem.bottom() - 30);
        // With the item from y 100 to 159, the title's baseline may be at 129 at the lowest and
        // the subtitle's must be below 130, so the two lines keep to their halves.
        QVERIFY(p.texts[1].point.y() > kItem.top() + 30);
    }
    {
        Painted p;
        paint(delegate, item("DEVICES", roles), true, p);
        QCOMPARE(p.shapes.size(), 1);
        // The gradient belongs to the brush in p and is valid only as long as p is. It is null for
        // a plain colour, hence the check before its type is read.
        const QGradient *gradient = p.shapes[0].brush.gradient();
        QVERIFY(gradient);
        QCOMPARE(gradient->type(), QGradient::LinearGradient);
        const QGradientStops stops{{0.0, QColor(119, 213, 247)}, {0.9, QColor(27, 134, 183)},
                                   {1.0, QColor(0, 120, 174)}};
        QCOMPARE(gradient->stops(), stops);
        // The cast relies on the type having been compared just above.
        const auto *linear = static_cast<const QLinearGradient *>(gradient);
        QCOMPARE(linear->start(), QPointF(kItem.topLeft()));
        // Same x at both ends, from y 100 to y 159: the colours run straight down the item.
        QCOMPARE(linear->finalStop(), QPointF(kItem.bottomLeft()));
        QCOMPARE(p.lines.size(), 4);
        for (const Op &line : p.lines)
            QCOMPARE(line.pen, QColor(0, 90, 131));
        verifyIcon(p.pixmaps.value(0), kItem.adjusted(10, 10, -10, -10), ":/images/devices_white.png");
        QCOMPARE(p.texts.value(0).pen, QColor(Qt::white));
        QCOMPARE(p.texts.value(1).pen, QColor(Qt::white));
    }
    {
        Painted p;
        // With no decoration the texts move left into the icon's place, from x 75 to x 30.
        paint(delegate, item("SETTINGS", {{ROLE_SECOND_LINE, "Manage settings"}}), false, p);
        QVERIFY(p.pixmaps.isEmpty());
        QCOMPARE(p.texts.value(0).point.x(), qreal(kItem.left() + 10));
        QCOMPARE(p.texts.value(1).point.x(), qreal(kItem.left() + 10));
    }
}

void tst_Delegates::deviceTableRows_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("autoDiscovery");
    QTest::addColumn<QString>("icon");
    QTest::newRow("PC_DESKTOP") << "PC_DESKTOP" << false << ":/images/ic_desktop.png";
    QTest::newRow("HMI") << "HMI" << false << ":/images/ic_hmi.png";
    QTest::newRow("PLC") << "PLC" << false << ":/images/ic_plc.png";
    QTest::newRow("BOARD") << "BOARD" << false << ":/images/pcb_icon.png";
    QTest::newRow("GW") << "GW" << false << ":/images/gw_48x48.png";
    QTest::newRow("UNKNOWN") << "UNKNOWN" << false << ":/images/device_icon.png";
    // A type text the delegate does not know gets the same general icon as UNKNOWN.
    QTest::newRow("not in the map") << "TOASTER" << false << ":/images/device_icon.png";
    // Auto-discovery wins over the type: the text is still PLC, but the icon is the one for
    // unknown devices.
    QTest::newRow("PLC found by auto-discovery") << "PLC" << true << ":/images/unknown-dev.png";
}

void tst_Delegates::deviceTableRows()
{
    QFETCH(QString, type);
    QFETCH(bool, autoDiscovery);
    QFETCH(QString, icon);

    DeviceTableDelegate delegate(nullptr, DeviceTableDelegate::KIND_DEVICE);
    // Both selection states in one row, since the icon and the positions must be the same in both.
    // Only the fill and the text colour differ.
    for (const bool selected : {false, true}) {
        Painted p;
        paint(delegate,
              item("press-7", {{ROLE_SECOND_LINE, "10.1.2.7"}, {ROLE_TYPE_TEXT, type},
                               {ROLE_AUTO_DISCOVERY, autoDiscovery}}),
              selected, p);
        QCOMPARE(p.shapes.size(), selected ? 1 : 0);
        QCOMPARE(p.pixmaps.size(), 1);
        // The icon touches the item's left edge, with no inset, and both texts start 50 further
        // right, at x 70.
        verifyIcon(p.pixmaps[0], kItem, icon);
        const QColor text = selected ? QColor(Qt::white) : kGreyText;
        QCOMPARE(p.texts.size(), 2);
        verifyText(p.texts[0], "press-7", kItem.left() + 50, text, "Calibri", 11, QFont::Normal);
        verifyText(p.texts[1], "10.1.2.7", kItem.left() + 50, text, "Calibri", 8, QFont::Normal);
        QVERIFY(p.texts[0].point.y() < kItem.center().y());
        QVERIFY(p.texts[1].point.y() > kItem.center().y());
        // Together with the check above this keeps the second line's baseline between y 129 and y
        // 151, at least 8 above the item's last pixel row.
        QVERIFY(p.texts[1].point.y() <= kItem.bottom() - 8);
    }
}

void tst_Delegates::deviceTableOtherKindPaintsNothing()
{
    // The kind is fixed when the delegate is made. For this one even a selected item gets no fill.
    DeviceTableDelegate delegate(nullptr, 2);
    Painted p;
    paint(delegate, item("press-7", {{ROLE_TYPE_TEXT, "PLC"}}), true, p);
    QVERIFY(p.recorder.ops().isEmpty());
}

void tst_Delegates::connectionTableTitlesAndMessages()
{
    ConnectionTableDelegate delegate;
    {
        // No row kind: a VPN title.
        Painted p;
        // Painted as selected on purpose: the title keeps its own grey fill and does not take the
        // palette's highlight.
        paint(delegate, item("vpn-north"), true, p);
        QCOMPARE(p.shapes.size(), 1);
        QCOMPARE(p.shapes[0].brush.color(), QColor(140, 140, 140));
        QCOMPARE(p.shapes[0].pen, QColor(Qt::transparent));
        QCOMPARE(p.pixmaps.size(), 1);
        // The area is inset by 5 at the top and at the bottom, so its vertical centre is that of
        // the item. The icon starts at x 23 and the text at x 49.
        verifyIcon(p.pixmaps[0], kItem.adjusted(3, 5, -15, -5), ":/images/logo_ico_64x64_White.png");
        verifyText(p.texts.value(0), "vpn-north", kItem.left() + 29, Qt::white, "Calibri", 12, QFont::Bold);
    }
    {
        Painted p;
        // Kind 1 is a section header. The delegate puts the text in upper case when painting, so
        // the model keeps "Gateways" as it was given.
        paint(delegate, item("Gateways", {{ROLE_ROW_KIND, 1}}), false, p);
        QCOMPARE(p.shapes.value(0).brush.color(), QColor(207, 207, 207));
        QVERIFY(p.pixmaps.isEmpty());
        verifyText(p.texts.value(0), "GATEWAYS", kItem.left() + 3, kGreyText, "Calibri", 11, QFont::Bold);
    }
    {
        Painted p;
        // Kind 5 is a message row. It is painted as selected here and still comes out white with
        // grey text.
        paint(delegate, item("No gateway in this network", {{ROLE_ROW_KIND, 5}}), true, p);
        QCOMPARE(p.shapes.size(), 1);
        QCOMPARE(p.shapes[0].brush.color(), QColor(Qt::white));
        // The option's font, made italic and 10 pt.
        verifyText(p.texts.value(0), "No gateway in this network", kItem.left() + 40, Qt::gray, "Carlito", 10,
                   QFont::Normal, true);
    }
}

void tst_Delegates::connectionTableObjectRows_data()
{
    // The indent grows by 50 with each kind from 2 on, (kind - 2) * 50: a subnet, kind 3, is moved
    // by 50 and a device, kind 4, by 100.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("indent");
    QTest::addColumn<QString>("icon");
    QTest::newRow("gateway") << 2 << "GW" << 0 << ":/images/gw_48x48.png";
    QTest::newRow("subnet") << 3 << "SUBNET" << 50 << ":/images/subnet.png";
    QTest::newRow("device") << 4 << "HMI" << 100 << ":/images/ic_hmi.png";
    QTest::newRow("device of unknown type") << 4 << "" << 100 << ":/images/device_icon.png";
    // The rule holds past the message row's kind 5: (7 - 2) * 50 gives 250, and the type still
    // chooses the icon.
    QTest::newRow("kind 7, like a device") << 7 << "PLC" << 250 << ":/images/ic_plc.png";
}

void tst_Delegates::connectionTableObjectRows()
{
    QFETCH(int, kind);
    QFETCH(QString, type);
    QFETCH(int, indent);
    QFETCH(QString, icon);

    ConnectionTableDelegate delegate;
    for (const bool selected : {false, true}) {
        Painted p;
        paint(delegate, item("obj", {{ROLE_SECOND_LINE, "10.0.0.1"}, {ROLE_TYPE_TEXT, type}, {ROLE_ROW_KIND, kind}}),
              selected, p);
        QCOMPARE(p.shapes.size(), selected ? 1 : 0);
        if (selected)
            QCOMPARE(p.shapes[0].brush.color(), kHighlight);
        // Only the left edge moves, so the vertical centre stays that of the item. For a subnet
        // the icon is at x 70 and the texts at x 120.
        verifyIcon(p.pixmaps.value(0), kItem.adjusted(indent, 0, 0, 0), icon);
        const QColor text = selected ? QColor(Qt::white) : kGreyText;
        QCOMPARE(p.texts.size(), 2);
        verifyText(p.texts[0], "obj", kItem.left() + indent + 50, text, "Calibri", 11, QFont::Normal);
        verifyText(p.texts[1], "10.0.0.1", kItem.left() + indent + 50, text, "Calibri", 8, QFont::Normal);
    }
}

void tst_Delegates::tablesAndMenuAre200By60()
{
    QStandardItemModel model;
    // The long text would make a hint that depends on the content wider than 200.
    model.appendRow(item("a name far longer than two hundred pixels of any font in any table of this client"));
    const QStyleOptionViewItem option;
    QCOMPARE(SideMenuDelegate().sizeHint(option, model.index(0, 0)), QSize(200, 60));
    QCOMPARE(DeviceTableDelegate(nullptr, 1).sizeHint(option, model.index(0, 0)), QSize(200, 60));
    QCOMPARE(ConnectionTableDelegate().sizeHint(option, model.index(0, 0)), QSize(200, 60));
}

// Pixmaps and fonts need a running GUI application, which this macro sets up.
QTEST_MAIN(tst_Delegates)
#include "tst_Delegates.moc"
