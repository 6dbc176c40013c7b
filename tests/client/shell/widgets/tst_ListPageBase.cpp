// The list-page base: a page of many rows keeps widgets only for the rows on
// screen and near it, a widget made when its row scrolls into view shows
// what was recorded for the row, and the title and message rows.
#include "ActionWidget.h"
#include "BaseObject.h"
#include "ListPageBase.h"

#include <QLabel>
#include <QScrollBar>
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

} // namespace

class tst_ListPageBase : public QObject
{
    Q_OBJECT

private slots:
    void widgetsOnlyNearTheView();
    void titleAndMessageRows();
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

QTEST_MAIN(tst_ListPageBase)
#include "tst_ListPageBase.moc"
