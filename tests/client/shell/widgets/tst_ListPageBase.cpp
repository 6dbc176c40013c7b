// The list-page base: a page of many rows keeps widgets only for the rows on
// screen and near it, a widget made when its row scrolls into view shows
// what was recorded for the row, and the title and message rows. A fill
// queued in steps runs in slices: what comes while it runs (another fill, a
// status update, a filter) ends in the content of the last fill with the
// last status and filter, and a page deleted meanwhile takes its fill along.
#include "ActionWidget.h"
#include "BaseObject.h"
#include "ListPageBase.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>
#include <functional>

namespace {

// A page of p_iRows object rows (status CONNECTED, strips with the PPTP
// button) after one VPN title row and one message row.
class ManyRowsPage : public ListPageBase
{
public:
    explicit ManyRowsPage(int p_iRows)
        : ListPageBase(nullptr)
    {
        PageForm l_form;
        l_form.sObjectName = QStringLiteral("ManyRowsPage");
        l_form.size = QSize(600, 400);
        l_form.sTableName = QStringLiteral("table");
        l_form.columns = QStringList{"NAME", "STATUS", "ACTIONS"};
        l_form.iStatusColumn = 1;
        l_form.iActionsColumn = 2;
        setupForm(l_form);
        for (int l_i = 0; l_i < p_iRows; ++l_i)
            m_objects.append(new BaseObject(ObjectDevice, this));
    }

    void fill()
    {
        beginFill();
        appendVpnTitleRow(QStringLiteral("VPN"), 3);
        appendMessageRow(QStringLiteral("no devices available"));
        for (BaseObject *l_pObject : qAsConst(m_objects)) {
            const int l_iRow = appendRow(0, 50, l_pObject);
            setRowItem(l_iRow, 0, makeItem(QString::number(l_iRow)));
            setRowStatus(l_iRow);
            setRowStrip(l_iRow, 256);
        }
        endFill();
    }

    int liveWidgets() const
    {
        int l_iCount = 0;
        for (int l_iRow = 0; l_iRow < table()->rowCount(); ++l_iRow)
            l_iCount += (table()->cellWidget(l_iRow, 1) ? 1 : 0) + (table()->cellWidget(l_iRow, 2) ? 1 : 0);
        return l_iCount;
    }

    using ListPageBase::refreshStatusLabels;
    using ListPageBase::rowButtonState;
    using ListPageBase::setRowButtonState;

protected:
    bool rowStatus(int, int &p_iStatus, ObjectId &p_iVpnId) override
    {
        p_iStatus = StatusConnected;
        p_iVpnId = 7;
        return true;
    }

private:
    QVector<BaseObject *> m_objects;
};

// A page that fills in steps of a hundred rows that take a millisecond each
// (so that a fill spans several slices however fast the machine), like the
// console's pages: a
// VPN title row, then object rows "<tag> <n>" whose status cell reads "?"
// until a status update names the status (as a PPTP button starts idle until
// a connection snapshot), and a filter that hides every row whose number is
// a multiple of the filter's divisor (0: none hidden), applied at the fill's
// end.
class SlicedPage : public ListPageBase
{
public:
    SlicedPage()
        : ListPageBase(nullptr)
    {
        PageForm l_form;
        l_form.sObjectName = QStringLiteral("SlicedPage");
        l_form.size = QSize(600, 400);
        l_form.sTableName = QStringLiteral("table");
        l_form.columns = QStringList{"NAME", "STATE"};
        setupForm(l_form);
    }

    void fill(const QString &p_sTag, int p_iRows)
    {
        beginFill();
        addFillStep([this, p_sTag]() { appendVpnTitleRow(p_sTag, 2); });
        for (int l_iFrom = 0; l_iFrom < p_iRows; l_iFrom += 100) {
            const int l_iTo = qMin(p_iRows, l_iFrom + 100);
            addFillStep([this, p_sTag, l_iFrom, l_iTo]() {
                QElapsedTimer l_clock;
                l_clock.start();
                while (!l_clock.hasExpired(1)) {
                }
                for (int l_i = l_iFrom; l_i < l_iTo; ++l_i) {
                    const int l_iRow = appendRow(0, 50);
                    setRowItem(l_iRow, 0, makeItem(QStringLiteral("%1 %2").arg(p_sTag).arg(l_i)));
                    setRowItem(l_iRow, 1, makeItem(QStringLiteral("?")));
                }
            });
        }
        endFill([this]() { filter(m_iDivisor); });
    }

    void updateStatus(const QString &p_sStatus)
    {
        if (deferUntilFilled([this, p_sStatus]() { updateStatus(p_sStatus); }))
            return;
        for (int l_iRow = 1; l_iRow < rowCount(); ++l_iRow)
            setCellText(l_iRow, 1, p_sStatus);
    }

    void filter(int p_iDivisor)
    {
        m_iDivisor = p_iDivisor;
        if (isFilling())
            return;
        for (int l_iRow = 1; l_iRow < rowCount(); ++l_iRow)
            setRowShown(l_iRow, m_iDivisor == 0 || (l_iRow - 1) % m_iDivisor != 0);
    }

    // The table's first row is the title of the fill p_sTag.
    bool isFirstRowOf(const QString &p_sTag) const
    {
        const QTableWidgetItem *l_pTitle = table()->rowCount() > 1 ? table()->item(0, 0) : nullptr;
        return l_pTitle && l_pTitle->text() == p_sTag;
    }

    // Waits for the fill under way (at most 30 s).
    bool waitForFill()
    {
        if (isFilling()) {
            QSignalSpy l_done(this, &ListPageBase::fillDone);
            l_done.wait(30000);
        }
        return !isFilling();
    }

private:
    int m_iDivisor = 0;
};

// Whether the table shows exactly the title p_sTag and p_iRows rows of that
// tag in order, each in state p_sState, hidden where the divisor says.
QString contentMismatch(const SlicedPage &p_page, const QString &p_sTag, int p_iRows, const QString &p_sState,
                        int p_iDivisor)
{
    const QTableWidget *l_pTable = p_page.table();
    if (l_pTable->rowCount() != p_iRows + 1 || p_page.rowCount() != p_iRows + 1)
        return QStringLiteral("%1 rows in the table, %2 on the page").arg(l_pTable->rowCount()).arg(p_page.rowCount());
    if (l_pTable->item(0, 0)->text() != p_sTag || l_pTable->columnSpan(0, 0) != 2 || l_pTable->rowHeight(0) != 30)
        return QStringLiteral("title row: ") + l_pTable->item(0, 0)->text();
    for (int l_i = 0; l_i < p_iRows; ++l_i) {
        const int l_iRow = l_i + 1;
        const QString l_sName = QStringLiteral("%1 %2").arg(p_sTag).arg(l_i);
        const QTableWidgetItem *l_pName = l_pTable->item(l_iRow, 0);
        const QTableWidgetItem *l_pState = l_pTable->item(l_iRow, 1);
        const bool l_boHidden = p_iDivisor != 0 && l_i % p_iDivisor == 0;
        // A hidden row has no height.
        if (!l_pName || l_pName->text() != l_sName || !l_pState || l_pState->text() != p_sState
            || l_pTable->rowHeight(l_iRow) != (l_boHidden ? 0 : 50) || l_pTable->isRowHidden(l_iRow) != l_boHidden
            || l_pTable->columnSpan(l_iRow, 0) != 1)
            return QStringLiteral("row %1: %2 / %3").arg(l_iRow).arg(l_pName ? l_pName->text() : QString(),
                                                                   l_pState ? l_pState->text() : QString());
    }
    return QString();
}

} // namespace

class tst_ListPageBase : public QObject
{
    Q_OBJECT

private slots:
    void widgetsOnlyNearTheView();
    void titleAndMessageRows();
    void slicedFillEndsWithTheLastOfWhatCame_data();
    void slicedFillEndsWithTheLastOfWhatCame();
    void pageDeletedDuringAFill();
};

void tst_ListPageBase::widgetsOnlyNearTheView()
{
    ManyRowsPage l_page(20000);
    l_page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l_page));
    l_page.fill();
    QTableWidget *l_pTable = l_page.table();
    QCOMPARE(l_pTable->rowCount(), 20002);
    // A screen shows a handful of 50-pixel rows.
    QTRY_VERIFY(l_pTable->cellWidget(2, 2));
    QVERIFY(l_page.liveWidgets() < 100);
    QVERIFY(!l_pTable->cellWidget(20001, 2));

    // States recorded while a row is off screen reach its strip once made,
    // and so does the style of the last status refresh.
    l_page.setRowButtonState(20001, 256, 5);
    l_page.refreshStatusLabels(7);
    l_pTable->scrollToBottom();
    QTRY_VERIFY(l_pTable->cellWidget(20001, 2));
    QVERIFY(l_page.liveWidgets() < 200);
    QVERIFY(!l_pTable->cellWidget(2, 2));
    auto *l_pStrip = qobject_cast<ActionWidget *>(l_pTable->cellWidget(20001, 2));
    QCOMPARE(l_pStrip->buttonState(256), 5);
    auto *l_pLabel = qobject_cast<QLabel *>(l_pTable->cellWidget(20001, 1));
    QCOMPARE(l_pLabel->text(), QStringLiteral("CONNECTED"));
    QVERIFY(!l_pLabel->styleSheet().contains(QLatin1String("rgba(")));

    // A row's widgets asked for directly exist at once, wherever it is.
    QVERIFY(l_page.rowStrip(500));
    QCOMPARE(l_page.rowStrip(500)->buttonState(256), 0);
    QVERIFY(!l_page.rowStrip(1));
    // A refill starts with translucent labels and no recorded states.
    l_page.fill();
    QCOMPARE(l_page.rowButtonState(20001, 256), 0);
    QVERIFY(l_page.rowStatusLabel(20001)->styleSheet().contains(QLatin1String("rgba(")));
}

void tst_ListPageBase::titleAndMessageRows()
{
    ManyRowsPage l_page(1);
    l_page.fill();
    QTableWidget *l_pTable = l_page.table();
    struct Expected
    {
        int iRow;
        QString sText;
        int iHeight;
        int iSpan;
        bool boSelectable;
        bool boItalic;
    };
    for (const Expected &l_row : {Expected{0, "VPN", 30, 3, false, false},
                                  Expected{1, "\tno devices available", 20, 3, false, true},
                                  Expected{2, "2", 50, 1, true, false}}) {
        const QTableWidgetItem *l_pItem = l_pTable->item(l_row.iRow, 0);
        QCOMPARE(l_pItem->text(), l_row.sText);
        QCOMPARE(l_pTable->rowHeight(l_row.iRow), l_row.iHeight);
        QCOMPARE(l_pTable->columnSpan(l_row.iRow, 0), l_row.iSpan);
        QCOMPARE(bool(l_pItem->flags() & Qt::ItemIsSelectable), l_row.boSelectable);
        QVERIFY(!(l_pItem->flags() & Qt::ItemIsEditable));
        QCOMPARE(l_pItem->font().italic(), l_row.boItalic);
        QCOMPARE(l_page.rowObject(l_row.iRow) != nullptr, l_row.iRow == 2);
    }
}

using SliceAction = std::function<void(SlicedPage &)>;
Q_DECLARE_METATYPE(SliceAction)

void tst_ListPageBase::slicedFillEndsWithTheLastOfWhatCame_data()
{
    QTest::addColumn<bool>("boFullBefore");
    QTest::addColumn<SliceAction>("during");
    QTest::addColumn<QString>("sTag");
    QTest::addColumn<int>("iRows");
    QTest::addColumn<QString>("sState");
    QTest::addColumn<int>("iDivisor");
    const auto nothing = [](SlicedPage &) {};
    const auto refill = [](SlicedPage &p_page) { p_page.fill(QStringLiteral("B"), 3500); };
    const auto status = [](SlicedPage &p_page) { p_page.updateStatus(QStringLiteral("UP")); };
    const auto filter = [](SlicedPage &p_page) { p_page.filter(3); };
    for (bool l_boFull : {false, true}) {
        const QString l_sBefore = l_boFull ? QStringLiteral(", over a full page") : QString();
        QTest::newRow(qPrintable("alone" + l_sBefore)) << l_boFull << SliceAction(nothing) << "A" << 6000 << "?" << 0;
        QTest::newRow(qPrintable("a second fill" + l_sBefore)) << l_boFull << SliceAction(refill) << "B" << 3500 << "?"
                                                              << 0;
        QTest::newRow(qPrintable("a status update" + l_sBefore))
            << l_boFull << SliceAction(status) << "A" << 6000 << "UP" << 0;
        QTest::newRow(qPrintable("a filter" + l_sBefore)) << l_boFull << SliceAction(filter) << "A" << 6000 << "?" << 3;
        QTest::newRow(qPrintable("a status update, then a second fill" + l_sBefore))
            << l_boFull << SliceAction([=](SlicedPage &p_page) {
                   status(p_page);
                   refill(p_page);
               })
            << "B" << 3500 << "UP" << 0;
    }
}

void tst_ListPageBase::slicedFillEndsWithTheLastOfWhatCame()
{
    QFETCH(bool, boFullBefore);
    QFETCH(SliceAction, during);
    QFETCH(QString, sTag);
    QFETCH(int, iRows);
    QFETCH(QString, sState);
    QFETCH(int, iDivisor);

    SlicedPage l_page;
    l_page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&l_page));
    if (boFullBefore) {
        l_page.fill(QStringLiteral("OLD"), 2000);
        QVERIFY(l_page.waitForFill());
    }
    QSignalSpy l_done(&l_page, &ListPageBase::fillDone);
    l_page.fill(QStringLiteral("A"), 6000);
    // The fill call returns long before the rows are all there.
    QVERIFY(l_page.isFilling());
    QVERIFY(l_page.rowCount() < 6001);
    // Once some of its rows are in the table, something else comes.
    // (A turn of the event loop at a time: the fill takes a few of them.)
    for (int l_iTurn = 0; l_iTurn < 1000 && !l_page.isFirstRowOf(QStringLiteral("A")); ++l_iTurn)
        QCoreApplication::processEvents();
    QVERIFY(l_page.isFirstRowOf(QStringLiteral("A")));
    QVERIFY(l_page.isFilling());
    during(l_page);

    QVERIFY(l_page.waitForFill());
    QCOMPARE(contentMismatch(l_page, sTag, iRows, sState, iDivisor), QString());
    // Only the fill that ended says so: a dropped one never does.
    QCOMPARE(l_done.count(), 1);
}

void tst_ListPageBase::pageDeletedDuringAFill()
{
    // A refill over a full page: the old items wait for later slices too.
    auto *l_pPage = new SlicedPage;
    l_pPage->fill(QStringLiteral("OLD"), 2000);
    QVERIFY(l_pPage->waitForFill());
    l_pPage->fill(QStringLiteral("A"), 6000);
    for (int l_iTurn = 0; l_iTurn < 1000 && !l_pPage->isFirstRowOf(QStringLiteral("A")); ++l_iTurn)
        QCoreApplication::processEvents();
    QVERIFY(l_pPage->isFilling());
    QPointer<SlicedPage> l_guard(l_pPage);
    delete l_pPage;
    // Nothing of the fill runs afterwards (a sanitizer build sees any use).
    QTest::qWait(100);
    QVERIFY(!l_guard);
}

QTEST_MAIN(tst_ListPageBase)
#include "tst_ListPageBase.moc"
