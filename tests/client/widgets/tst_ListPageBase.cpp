// The list-page base: the VPN title and message rows, and a page deleted
// while its fill runs in slices takes the fill along. (The rows themselves,
// their widgets and the sliced fill: tst_RowTable.)
#include "BaseObject.h"
#include "ListPageBase.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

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
// console's pages: a VPN title row, then object rows "<tag> <n>".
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
        endFill();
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
};

} // namespace

class tst_ListPageBase : public QObject
{
    Q_OBJECT

private slots:
    void titleAndMessageRows();
    void pageDeletedDuringAFill();
};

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
