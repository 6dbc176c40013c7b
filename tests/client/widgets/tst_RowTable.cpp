// The rows of a list page's table: a table of many rows keeps widgets only
// for the rows on screen and near it, a widget made when its row scrolls
// into view (or is shown again after a filter hid it) shows what was
// recorded for the row, and a fill queued in steps runs in slices: what
// comes while it runs (another fill, a status update, a filter) ends in the
// content of the last fill with the last status and filter.
#include "ActionWidget.h"
#include "BaseObject.h"
#include "RowTable.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kPptp = ActionWidget::BUTTON_PPTP;

// A 600x400 table of three columns (NAME, STATUS, ACTIONS) and its rows:
// two plain rows, then object rows of 50 px whose labels say CONNECTED in
// VPN 7 and whose strips have the PPTP button.
class ManyRows
{
public:
    explicit ManyRows(int p_iRows, int p_iPlainRows = 2)
        : rows(&table, 1, 2, false)
        , m_iPlainRows(p_iPlainRows)
    {
        table.setColumnCount(3);
        table.resize(600, 400);
        rows.setStatusSource([](int, int &p_iStatus, ObjectId &p_iVpnId) {
            p_iStatus = StatusConnected;
            p_iVpnId = 7;
            return true;
        });
        for (int i = 0; i < p_iRows; ++i)
            m_objects.emplace_back(new BaseObject(ObjectDevice, nullptr));
    }

    void fill()
    {
        rows.beginFill();
        for (int i = 0; i < m_iPlainRows; ++i)
            rows.setRowItem(rows.appendRow(-1, 30), 0, RowTable::makeItem(QStringLiteral("plain")));
        for (const auto &object : m_objects) {
            const int row = rows.appendRow(0, 50, object.get());
            rows.setRowItem(row, 0, RowTable::makeItem(QString::number(row)));
            rows.setRowStatus(row);
            rows.setRowStrip(row, kPptp);
        }
        rows.endFill();
    }

    int liveWidgets() const
    {
        int count = 0;
        for (int row = 0; row < table.rowCount(); ++row)
            count += (table.cellWidget(row, 1) ? 1 : 0) + (table.cellWidget(row, 2) ? 1 : 0);
        return count;
    }

    ActionWidget *liveStrip(int p_iRow) const { return qobject_cast<ActionWidget *>(table.cellWidget(p_iRow, 2)); }
    QLabel *liveLabel(int p_iRow) const { return qobject_cast<QLabel *>(table.cellWidget(p_iRow, 1)); }

    QTableWidget table;
    RowTable rows;

private:
    int m_iPlainRows;
    std::vector<std::unique_ptr<BaseObject>> m_objects;
};

bool translucent(const QLabel *p_pLabel)
{
    return p_pLabel->styleSheet().contains(QLatin1String("rgba("));
}

// Rows filled in steps of a hundred that take a millisecond each (so that a
// fill spans several slices however fast the machine), like the console's
// pages: a title row spanning both columns, then rows "<tag> <n>" whose
// state cell reads "?" until a status update names the state, and a filter
// that hides every row whose number is a multiple of the filter's divisor
// (0: none hidden), applied at the fill's end.
class SlicedRows
{
public:
    SlicedRows()
        : rows(&table, -1, -1, false)
    {
        table.setColumnCount(2);
        table.resize(600, 400);
    }

    void fill(const QString &p_sTag, int p_iRows)
    {
        rows.beginFill();
        rows.addFillStep([this, p_sTag]() {
            const int title = rows.appendRow(1, 30);
            rows.setRowItem(title, 0, RowTable::makeItem(p_sTag));
            rows.spanRow(title, 0, 2);
        });
        for (int from = 0; from < p_iRows; from += 100) {
            const int to = qMin(p_iRows, from + 100);
            rows.addFillStep([this, p_sTag, from, to]() {
                QElapsedTimer busy;
                busy.start();
                while (!busy.hasExpired(1)) {
                }
                for (int i = from; i < to; ++i) {
                    const int row = rows.appendRow(0, 50);
                    rows.setRowItem(row, 0, RowTable::makeItem(QStringLiteral("%1 %2").arg(p_sTag).arg(i)));
                    rows.setRowItem(row, 1, RowTable::makeItem(QStringLiteral("?")));
                }
            });
        }
        rows.endFill([this]() { filter(m_iDivisor); });
    }

    void updateStatus(const QString &p_sStatus)
    {
        if (rows.deferUntilFilled([this, p_sStatus]() { updateStatus(p_sStatus); }))
            return;
        for (int row = 1; row < rows.rowCount(); ++row)
            rows.setCellText(row, 1, p_sStatus);
    }

    void filter(int p_iDivisor)
    {
        m_iDivisor = p_iDivisor;
        if (rows.isFilling())
            return;
        for (int row = 1; row < rows.rowCount(); ++row)
            rows.setRowShown(row, m_iDivisor == 0 || (row - 1) % m_iDivisor != 0);
    }

    // The table's first row is the title of the fill p_sTag.
    bool isFirstRowOf(const QString &p_sTag) const
    {
        const QTableWidgetItem *title = table.rowCount() > 1 ? table.item(0, 0) : nullptr;
        return title && title->text() == p_sTag;
    }

    // Waits for the fill under way (at most 30 s).
    bool waitForFill()
    {
        if (rows.isFilling()) {
            QSignalSpy done(&rows, &RowTable::fillDone);
            done.wait(30000);
        }
        return !rows.isFilling();
    }

    // Whether the table shows exactly the title p_sTag and p_iRows rows of
    // that tag in order, each in state p_sState, hidden where the divisor
    // says.
    QString contentMismatch(const QString &p_sTag, int p_iRows, const QString &p_sState, int p_iDivisor) const
    {
        if (table.rowCount() != p_iRows + 1 || rows.rowCount() != p_iRows + 1)
            return QStringLiteral("%1 rows in the table, %2 in the rows").arg(table.rowCount()).arg(rows.rowCount());
        if (table.item(0, 0)->text() != p_sTag || table.columnSpan(0, 0) != 2 || table.rowHeight(0) != 30)
            return QStringLiteral("title row: ") + table.item(0, 0)->text();
        for (int i = 0; i < p_iRows; ++i) {
            const int row = i + 1;
            const QTableWidgetItem *name = table.item(row, 0);
            const QTableWidgetItem *state = table.item(row, 1);
            const bool hidden = p_iDivisor != 0 && i % p_iDivisor == 0;
            // A hidden row has no height.
            if (!name || name->text() != QStringLiteral("%1 %2").arg(p_sTag).arg(i) || !state
                || state->text() != p_sState || table.rowHeight(row) != (hidden ? 0 : 50)
                || table.isRowHidden(row) != hidden || table.columnSpan(row, 0) != 1)
                return QStringLiteral("row %1: %2 / %3")
                    .arg(row)
                    .arg(name ? name->text() : QString(), state ? state->text() : QString());
        }
        return QString();
    }

    QTableWidget table;
    RowTable rows;

private:
    int m_iDivisor = 0;
};

// A 600x400 table of two columns (NAME, STATE) whose rows of 50 px make
// their cells on demand: "<tag> <n>" and "?", in steps of 500 rows.
class LazyRows
{
public:
    LazyRows()
        : rows(&table, -1, -1, false)
    {
        table.setColumnCount(2);
        table.resize(600, 400);
        rows.setCellSource([this](int p_iRow) {
            rows.setRowItem(p_iRow, 0, RowTable::makeItem(QStringLiteral("%1 %2").arg(m_sTag).arg(p_iRow)));
            rows.setRowItem(p_iRow, 1, RowTable::makeItem(QStringLiteral("?")));
        });
    }

    void fill(const QString &p_sTag, int p_iRows)
    {
        rows.beginFill();
        rows.addFillStep([this, p_sTag]() { m_sTag = p_sTag; });
        for (int from = 0; from < p_iRows; from += 500) {
            rows.addFillStep([this, from, to = qMin(p_iRows, from + 500)]() {
                for (int row = from; row < to; ++row)
                    rows.deferRowCells(rows.appendRow(0, 50));
            });
        }
        rows.endFill();
        if (rows.isFilling()) {
            QSignalSpy done(&rows, &RowTable::fillDone);
            done.wait(30000);
        }
    }

    // Scrolls p_iRow into view as the scroll bar does (a row a step) and
    // paints the view, without a turn of the event loop between (after one
    // that lays out the rows added).
    void paintAt(int p_iRow)
    {
        QCoreApplication::processEvents();
        QScrollBar *bar = table.verticalScrollBar();
        bar->setValue(qMin(p_iRow, bar->maximum()));
        table.viewport()->grab();
    }

    QString shown(int p_iRow, int p_iColumn) const
    {
        const QTableWidgetItem *item = table.item(p_iRow, p_iColumn);
        return item ? item->text() : QStringLiteral("(none)");
    }

    int rowsMade() const
    {
        int count = 0;
        for (int row = 0; row < table.rowCount(); ++row)
            count += table.item(row, 0) ? 1 : 0;
        return count;
    }

    QTableWidget table;
    RowTable rows;

private:
    QString m_sTag;
};

} // namespace

class tst_RowTable : public QObject
{
    Q_OBJECT

private slots:
    void widgetsOnlyNearTheView();
    void hiddenRowsKeepWhatTheirWidgetsShow();
    void slicedFillEndsWithTheLastOfWhatCame_data();
    void slicedFillEndsWithTheLastOfWhatCame();
    void cellsOnlyNearTheView();
    void cellsOutOfViewReadAndFiltered();
    void refillWhileScrolledDown();
};

void tst_RowTable::widgetsOnlyNearTheView()
{
    ManyRows t(20000);
    t.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.table));
    t.fill();
    QCOMPARE(t.table.rowCount(), 20002);
    // A screen shows a handful of 50-pixel rows.
    QTRY_VERIFY(t.liveStrip(2));
    QVERIFY(t.liveWidgets() < 100);
    QVERIFY(!t.liveStrip(20001));

    // States recorded while a row is off screen reach its strip once made,
    // and so does the style of the last status refresh.
    t.rows.setRowButtonState(20001, kPptp, ActionWidget::PPTP_CONNECTED);
    t.rows.refreshStatusLabels(7);
    t.table.scrollToBottom();
    QTRY_VERIFY(t.liveStrip(20001));
    QVERIFY(t.liveWidgets() < 200);
    QVERIFY(!t.liveStrip(2));
    QCOMPARE(t.liveStrip(20001)->buttonState(kPptp), int(ActionWidget::PPTP_CONNECTED));
    QCOMPARE(t.liveLabel(20001)->text(), QStringLiteral("CONNECTED"));
    QVERIFY(!translucent(t.liveLabel(20001)));

    // A row's widgets asked for directly exist at once, wherever it is.
    QVERIFY(t.rows.rowStrip(500));
    QCOMPARE(t.rows.rowStrip(500)->buttonState(kPptp), 0);
    QVERIFY(!t.rows.rowStrip(1));
    // A refill starts with translucent labels and no recorded states.
    t.fill();
    QCOMPARE(t.rows.rowButtonState(20001, kPptp), 0);
    QVERIFY(translucent(t.rows.rowStatusLabel(20001)));
}

void tst_RowTable::hiddenRowsKeepWhatTheirWidgetsShow()
{
    // Eight rows to a screen, no plain rows.
    ManyRows t(200, 0);
    t.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.table));
    t.fill();
    QTRY_VERIFY(t.liveStrip(2));
    t.rows.setRowButtonState(2, kPptp, ActionWidget::PPTP_CONNECTED);

    // The first hundred hidden: the rows that move up into view get their
    // widgets, hidden rows get none (not even those a screen above the
    // view), and rows far above give theirs back.
    for (int row = 0; row < 100; ++row)
        t.rows.setRowShown(row, false);
    QTRY_VERIFY(t.liveStrip(100));
    QTRY_VERIFY(!t.liveStrip(2));
    QVERIFY(!t.liveStrip(99));

    // What comes while rows are hidden reaches their widgets: a state of a
    // row whose strip exists, and a status refresh.
    t.rows.setRowShown(100, false);
    t.rows.setRowButtonState(100, kPptp, ActionWidget::PPTP_CONNECTING);
    t.rows.refreshStatusLabels(7);
    for (int row = 0; row <= 100; ++row)
        t.rows.setRowShown(row, true);
    t.table.scrollToTop();
    QTRY_VERIFY(t.liveStrip(2));
    QCOMPARE(t.liveStrip(2)->buttonState(kPptp), int(ActionWidget::PPTP_CONNECTED));
    QVERIFY(!translucent(t.liveLabel(2)));
    QCOMPARE(t.rows.rowStrip(100)->buttonState(kPptp), int(ActionWidget::PPTP_CONNECTING));
    QCOMPARE(t.rows.rowStrip(3)->buttonState(kPptp), 0);
}

using SliceAction = std::function<void(SlicedRows &)>;
Q_DECLARE_METATYPE(SliceAction)

void tst_RowTable::slicedFillEndsWithTheLastOfWhatCame_data()
{
    QTest::addColumn<bool>("boFullBefore");
    QTest::addColumn<SliceAction>("during");
    QTest::addColumn<QString>("sTag");
    QTest::addColumn<int>("iRows");
    QTest::addColumn<QString>("sState");
    QTest::addColumn<int>("iDivisor");
    const auto nothing = [](SlicedRows &) {};
    const auto refill = [](SlicedRows &p_rows) { p_rows.fill(QStringLiteral("B"), 3500); };
    const auto status = [](SlicedRows &p_rows) { p_rows.updateStatus(QStringLiteral("UP")); };
    const auto filter = [](SlicedRows &p_rows) { p_rows.filter(3); };
    for (bool full : {false, true}) {
        const QString before = full ? QStringLiteral(", over a full table") : QString();
        QTest::newRow(qPrintable("alone" + before)) << full << SliceAction(nothing) << "A" << 6000 << "?" << 0;
        QTest::newRow(qPrintable("a second fill" + before)) << full << SliceAction(refill) << "B" << 3500 << "?" << 0;
        QTest::newRow(qPrintable("a status update" + before))
            << full << SliceAction(status) << "A" << 6000 << "UP" << 0;
        QTest::newRow(qPrintable("a filter" + before)) << full << SliceAction(filter) << "A" << 6000 << "?" << 3;
        QTest::newRow(qPrintable("a status update, then a second fill" + before))
            << full << SliceAction([=](SlicedRows &p_rows) {
                   status(p_rows);
                   refill(p_rows);
               })
            << "B" << 3500 << "UP" << 0;
    }
}

void tst_RowTable::slicedFillEndsWithTheLastOfWhatCame()
{
    QFETCH(bool, boFullBefore);
    QFETCH(SliceAction, during);
    QFETCH(QString, sTag);
    QFETCH(int, iRows);
    QFETCH(QString, sState);
    QFETCH(int, iDivisor);

    SlicedRows t;
    t.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.table));
    if (boFullBefore) {
        t.fill(QStringLiteral("OLD"), 2000);
        QVERIFY(t.waitForFill());
    }
    QSignalSpy done(&t.rows, &RowTable::fillDone);
    t.fill(QStringLiteral("A"), 6000);
    // The fill call returns long before the rows are all there.
    QVERIFY(t.rows.isFilling());
    QVERIFY(t.rows.rowCount() < 6001);
    // Once some of its rows are in the table, something else comes.
    // (A turn of the event loop at a time: the fill takes a few of them.)
    for (int turn = 0; turn < 1000 && !t.isFirstRowOf(QStringLiteral("A")); ++turn)
        QCoreApplication::processEvents();
    QVERIFY(t.isFirstRowOf(QStringLiteral("A")));
    QVERIFY(t.rows.isFilling());
    during(t);

    QVERIFY(t.waitForFill());
    QCOMPARE(t.contentMismatch(sTag, iRows, sState, iDivisor), QString());
    // Only the fill that ended says so: a dropped one never does.
    QCOMPARE(done.count(), 1);
}

void tst_RowTable::cellsOnlyNearTheView()
{
    LazyRows t;
    t.fill(QStringLiteral("A"), 5000);
    // The first thousand rows are made with the fill, the rest when needed.
    QCOMPARE(t.table.rowCount(), 5000);
    QCOMPARE(t.shown(999, 0), QStringLiteral("A 999"));
    QVERIFY(!t.table.item(4999, 0));
    t.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.table));

    // A text set while the row is away shows once it comes into view, and
    // the first paint there shows the row whole.
    t.rows.setCellText(4999, 1, QStringLiteral("UP"));
    t.paintAt(4999);
    QCOMPARE(t.shown(4999, 0), QStringLiteral("A 4999"));
    QCOMPARE(t.shown(4999, 1), QStringLiteral("UP"));
    QCOMPARE(t.shown(4995, 1), QStringLiteral("?"));
    // Rows far from the view give their cells back; rows near it have them.
    QTRY_VERIFY(!t.table.item(0, 0));
    QCOMPARE(t.shown(4800, 0), QStringLiteral("A 4800"));
    QVERIFY(t.rowsMade() < 1500);

    // Made again, a row shows every text set for it, before or since.
    t.rows.setCellText(1, 1, QStringLiteral("DOWN"));
    t.paintAt(0);
    QCOMPARE(t.shown(0, 0), QStringLiteral("A 0"));
    QCOMPARE(t.shown(1, 1), QStringLiteral("DOWN"));
    QTRY_VERIFY(!t.table.item(4999, 0));
    t.rows.setCellText(4999, 0, QStringLiteral("renamed"));
    t.paintAt(4999);
    QCOMPARE(t.shown(4999, 0), QStringLiteral("renamed"));
    QCOMPARE(t.shown(4999, 1), QStringLiteral("UP"));
}

void tst_RowTable::cellsOutOfViewReadAndFiltered()
{
    LazyRows t;
    t.fill(QStringLiteral("A"), 5000);
    t.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.table));
    for (int row : {3000, 4000, 4500})
        t.rows.setCellText(row, 1, QStringLiteral("UP"));
    QCOMPARE(t.rows.cellText(4999, 0), QStringLiteral("A 4999"));
    QCOMPARE(t.rows.cellText(4000, 1), QStringLiteral("UP"));
    QCOMPARE(t.rows.cellText(4001, 1), QStringLiteral("?"));
    QCOMPARE(t.rows.cellText(10, 0), QStringLiteral("A 10"));
    // Reading makes nothing.
    QVERIFY(!t.table.item(4999, 0));

    // A filter as the pages make it, over rows none of which is made: the
    // rows that match stay, and come up into view with their cells.
    const QVector<int> match{3000, 4000, 4500, 4999};
    for (int row = 0; row < t.rows.rowCount(); ++row)
        t.rows.setRowShown(row, t.rows.cellText(row, 1) == QLatin1String("UP")
                                    || t.rows.cellText(row, 0).endsWith(QLatin1String(" 4999")));
    for (int row = 0; row < t.rows.rowCount(); ++row)
        QVERIFY2(t.table.isRowHidden(row) != match.contains(row), qPrintable(QString::number(row)));
    t.table.viewport()->grab();
    QCOMPARE(t.table.rowAt(0), 3000);
    for (int row : match) {
        QCOMPARE(t.shown(row, 0), QStringLiteral("A %1").arg(row));
        QCOMPARE(t.shown(row, 1), QLatin1String(row == 4999 ? "?" : "UP"));
    }
}

void tst_RowTable::refillWhileScrolledDown()
{
    LazyRows t;
    t.fill(QStringLiteral("A"), 5000);
    t.table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&t.table));
    t.paintAt(4999);
    QTRY_VERIFY(!t.table.item(0, 0));
    t.rows.setCellText(2999, 1, QStringLiteral("UP"));

    // The new rows show from the top; nothing of the last fill is left.
    t.fill(QStringLiteral("B"), 3000);
    QCOMPARE(t.table.rowCount(), 3000);
    t.table.viewport()->grab();
    const int top = qMax(0, t.table.rowAt(0));
    QCOMPARE(t.shown(top, 0), QStringLiteral("B %1").arg(top));
    QCOMPARE(t.rows.cellText(2999, 1), QStringLiteral("?"));
    t.paintAt(2999);
    QCOMPARE(t.shown(2999, 0), QStringLiteral("B 2999"));
    QCOMPARE(t.shown(2999, 1), QStringLiteral("?"));
    QTRY_VERIFY(!t.table.item(0, 0));
    for (int row = 0; row < t.table.rowCount(); ++row) {
        if (const QTableWidgetItem *item = t.table.item(row, 0))
            QCOMPARE(item->text(), QStringLiteral("B %1").arg(row));
    }
}

QTEST_MAIN(tst_RowTable)
#include "tst_RowTable.moc"
