// The four list pages as an administrator sees them with show-all on, on a
// real X display (Xvfb), saved for people to look at: every page shows its
// rows with their status labels and strips, the devices and gateways pages
// their painted device column.
#include "ActionWidget.h"
#include "ConnectionStatus.h"
#include "PageDevice.h"
#include "PageGateways.h"
#include "PageNetworks.h"
#include "PageTestKit.h"
#include "PageUsers.h"
#include "TessalResources.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTableWidget>
#include <QtTest>

// Builds one page per data row, fills it with show-all, refreshes its status, shows it and saves a
// picture once the row widgets exist. The store and the VPN connection are set up once in
// initTestCase and shared by the four rows.
class tst_ListPageScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void screens_data();
    void screens();

private:
    PageSession m_session;
    QString m_sFolder;
};

void tst_ListPageScreens::initTestCase()
{
    QString l_sError;
    QVERIFY2(TessalResources::init(&l_sError), qPrintable(l_sError));
    QVERIFY(m_session.start());
    QVERIFY(m_session.store().load(StoreFixture::Account::OrgAdmin));
    QVERIFY(m_session.connectVpn(1));
    // TESSAL_BUILD_DIR must be set, since the folder is built from it as it stands. mkpath also
    // succeeds when the folder already exists.
    m_sFolder = qEnvironmentVariable("TESSAL_BUILD_DIR") + QStringLiteral("/artifacts");
    QVERIFY(QDir().mkpath(m_sFolder));
}

void tst_ListPageScreens::screens_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("devices") << QStringLiteral("devices");
    QTest::newRow("subnets") << QStringLiteral("subnets");
    QTest::newRow("gateways") << QStringLiteral("gateways");
    QTest::newRow("users") << QStringLiteral("users");
}

void tst_ListPageScreens::screens()
{
    QFETCH(QString, name);
    QScopedPointer<ListPageBase> l_pPage;
    ConnectionStatus l_status;
    // Used by the gateways page alone: gateway 11 is shown with its PPTP link up.
    l_status.pptpGwId = 11;
    l_status.pptpStatus = LinkConnected;
    if (name == QLatin1String("devices")) {
        auto *l_pDevices = new PageDevice();
        l_pPage.reset(l_pDevices);
        // Ticked before the fill so that found devices are in the picture too.
        l_pDevices->findChild<QCheckBox *>("checkBoxAutoDiscovery")->setChecked(true);
        l_pDevices->fillContent(true);
        l_pDevices->updateStatus();
    } else if (name == QLatin1String("subnets")) {
        auto *l_pNetworks = new PageNetworks();
        l_pPage.reset(l_pNetworks);
        l_pNetworks->fillContent(true);
        l_pNetworks->updateStatus();
    } else if (name == QLatin1String("gateways")) {
        auto *l_pGateways = new PageGateways();
        l_pPage.reset(l_pGateways);
        l_pGateways->fillContent(true);
        l_pGateways->updateStatus(&l_status);
    } else {
        auto *l_pUsers = new PageUsers();
        l_pPage.reset(l_pUsers);
        l_pUsers->fillContent(true);
        l_pUsers->updateStatus(true);
    }
    l_pPage->resize(1200, 720);
    l_pPage->show();
    QVERIFY(QTest::qWaitForWindowExposed(l_pPage.data()));
    // Every row on screen has its widgets once the page settled.
    QTableWidget *l_pTable = l_pPage->table();
    const int l_iLast = l_pTable->rowAt(l_pTable->viewport()->height() - 1);
    // rowAt gives -1 when the rows end above the bottom of the viewport, and then the last row of
    // the table is the limit: 8 short rows give 7. An empty table gives -1, and the loop does not
    // run.
    const int l_iEnd = l_iLast < 0 ? l_pTable->rowCount() - 1 : l_iLast;
    for (int l_iRow = 0; l_iRow <= l_iEnd; ++l_iRow) {
        // Rows with a negative mask are passed over, as no strip is expected there. The others are
        // retried because their widgets may appear only after the page is shown.
        if (l_pPage->rowMask(l_iRow) >= 0)
            QTRY_VERIFY(l_pTable->cellWidget(l_iRow, l_pTable->columnCount() - 1));
    }
    const QString l_sFile = m_sFolder + QStringLiteral("/listpage-%1.png").arg(name);
    QVERIFY(l_pPage->grab().save(l_sFile));
}

QTEST_MAIN(tst_ListPageScreens)
#include "tst_ListPageScreens.moc"
