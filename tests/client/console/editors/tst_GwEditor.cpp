// The gateway editor against the backend fixture: the keepalive record in
// the diagnostic panel, create, change (moving between VPNs) and delete,
// and replies that overtake each other.
#include "EditorSession.h"
#include "GwEditor.h"
#include "ScriptedMessageBox.h"

#include "DataManager.h"
#include "GatewayObject.h"
#include "VpnObject.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

// Drives a GwEditor through its named form fields and checks three things after each step: the
// requests that reached the backend fixture, the objects in DataManager and the signals the editor
// sent. Answers arrive asynchronously, so a test waits either for pendingRequests() to reach 0 or
// for a signal before it looks at the results. GwChanged comes only when a change went through,
// while deleteReplay comes for failed answers too, which makes it the one to wait for when nothing
// should change. The store's id and the backend's differ: gateway 12 is addressed as gw/2.
class tst_GwEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keepaliveOnOpenAndOnRefresh();
    void keepaliveAgeColours_data();
    void keepaliveAgeColours();
    void newGatewayStartsEmptyAndIsCreated();
    void updateMovesGatewayToOtherVpn();
    void repliesInEitherOrder_data();
    void repliesInEitherOrder();
    void updateOfGatewayNoLongerStoredChangesNothing();
    void missingFieldsSendNothing_data();
    void missingFieldsSendNothing();
    void failedUpdateLeavesStoreAndForm();
    void deleteUnlinksGateway();
    void refusedDeleteLeavesStore();
    void vpnChooserOfOneOrganisation();
    void vpnChooserOfSeveralOrganisations();
    void diagnosticFieldsShowTheirTextsWhole();

private:
    // The name must be the widget's objectName and T its class or a base of it. Tests that only
    // ask about visibility or style use QWidget, which also fits labels, lines and containers.
    template <class T>
    T *field(const char *p_pName) const
    {
        return m_pEditor->findChild<T *>(QString::fromLatin1(p_pName));
    }
    static GatewayObject *gateway(qint64 p_iId);
    static QList<qint64> gatewayIds(qint64 p_iVpnId);
    static QStringList chooserRows(QComboBox *p_pChooser);

    EditorSession m_session;
    // Handed to the session's prepare() before each test and to finish() after it, so no form
    // content passes from one test to the next.
    std::unique_ptr<GwEditor> m_pEditor;
    ScriptedMessageBox m_boxes;
};

void tst_GwEditor::initTestCase()
{
    QVERIFY(m_session.start());
}

void tst_GwEditor::init()
{
    QVERIFY(m_session.prepare(m_pEditor, m_boxes));
}

void tst_GwEditor::cleanup()
{
    QVERIFY(EditorSession::finish(m_pEditor));
}

// Looks the gateway up on every call, so a check made after a save sees the store's present
// object. The static cast relies on ObjectGateway having been asked for.
GatewayObject *tst_GwEditor::gateway(qint64 p_iId)
{
    return static_cast<GatewayObject *>(DataManager::instance()->GetObject(ObjectGateway, p_iId));
}

// Returns the ids in the order the VPN lists them, and callers compare that order: {12, 13} is
// expected after 12 moves to VPN 2, although 13 was there before it. The VPN must exist, since its
// pointer is used directly.
QList<qint64> tst_GwEditor::gatewayIds(qint64 p_iVpnId)
{
    QList<GatewayObject *> l_gateways;
    DataManager::instance()->GetVpns().value(p_iVpnId)->GetGateways(l_gateways);
    QList<qint64> l_ids;
    for (GatewayObject *l_pGateway : l_gateways)
        l_ids.append(l_pGateway->GetId());
    return l_ids;
}

// Turns each row into "kind:text" and adds " (fixed)" when the row cannot be picked, so a single
// list comparison covers order, texts and flags. A header reads "parent:Kervale Automation
// (fixed)", a VPN "child:PLANT-NORTH".
QStringList tst_GwEditor::chooserRows(QComboBox *p_pChooser)
{
    // The item flags are reachable only through QStandardItemModel, so the chooser has to keep a
    // model of that class.
    auto *l_pModel = qobject_cast<QStandardItemModel *>(p_pChooser->model());
    QStringList l_rows;
    for (int l_iRow = 0; l_iRow < l_pModel->rowCount(); ++l_iRow) {
        QStandardItem *l_pItem = l_pModel->item(l_iRow);
        const QString l_sKind = l_pItem->data(Qt::AccessibleDescriptionRole).toString();
        // A row must be both selectable and enabled to count as one the user can pick.
        l_rows.append(l_sKind + ':' + l_pItem->text()
                      + (l_pItem->isSelectable() && l_pItem->isEnabled() ? QString() : QStringLiteral(" (fixed)")));
    }
    return l_rows;
}

void tst_GwEditor::keepaliveOnOpenAndOnRefresh()
{
    m_pEditor->fillEditor(gateway(11));
    QVERIFY(field<QLineEdit>("lineEditSerial")->isReadOnly());
    // isHidden() reports an explicit hide, so it also works while the editor is not on screen,
    // when isVisible() would be false for every child.
    QVERIFY(!field<QWidget>("widget_DiagnosticWrapperLayout")->isHidden());
    QTRY_COMPARE(m_pEditor->pendingRequests(), 0);
    // The keepalive path carries the gateway's name, not the numeric id that the update and delete
    // paths use.
    QCOMPARE(m_session.requestLines(), QStringList{"GET gw/GW-12-NORTH/keepalive"});
    QCOMPARE(field<QLineEdit>("lineEdit_SerialNumber")->text(), QStringLiteral("GW-12-NORTH"));
    QCOMPARE(field<QLineEdit>("lineEdit_LteImei")->text(), QStringLiteral("866758045512345"));

    field<QPushButton>("pushButton_refreshGwView")->click();
    QTRY_COMPARE(m_pEditor->pendingRequests(), 0);
    // The request log is not cleared in between, so the refresh shows up as a second, identical
    // line.
    QCOMPARE(m_session.requestLines(),
             (QStringList{"GET gw/GW-12-NORTH/keepalive", "GET gw/GW-12-NORTH/keepalive"}));
}

void tst_GwEditor::keepaliveAgeColours_data()
{
    QTest::addColumn<qint64>("gatewayId");
    QTest::addColumn<QString>("stamp"); // empty: as the backend sent it
    QTest::addColumn<QString>("lineStyle");
    QTest::addColumn<QString>("panelStyle");
    const QString l_sFreshLine = "QLineEdit{color: rgb(80, 80, 80)}";
    const QString l_sFreshPanel = "QLineEdit{color: rgb(80,80,80);}QTableWidget{color: rgb(80, 80, 80);}";
    const QString l_sStaleLine = "QLineEdit{color: rgb(250, 80, 91)}";
    const QString l_sStalePanel = "QLineEdit{color: rgb(140, 140, 140);}QTableWidget{color: rgb(140, 140, 140);}";
    // The first two rows use the age the fixture gives the gateway: an hour counts as fresh, two
    // days as stale.
    QTest::newRow("an hour ago") << qint64(11) << "" << l_sFreshLine << l_sFreshPanel;
    QTest::newRow("two days ago") << qint64(12) << "" << l_sStaleLine << l_sStalePanel;
    // The "-" is written into the store before the editor opens. It is no time at all, and the
    // colours must then be those of a stale gateway.
    QTest::newRow("never") << qint64(13) << "-" << l_sStaleLine << l_sStalePanel;
}

void tst_GwEditor::keepaliveAgeColours()
{
    QFETCH(qint64, gatewayId);
    QFETCH(QString, stamp);
    if (!stamp.isEmpty())
        gateway(gatewayId)->SetValue("keepalive_ts", stamp);
    m_pEditor->fillEditor(gateway(gatewayId));
    // Checked straight after fillEditor() without waiting, so the colours have to come from the
    // stored keepalive_ts and not from the keepalive answer.
    QTEST(field<QLineEdit>("lineEditKeepalive")->styleSheet(), "lineStyle");
    QTEST(field<QWidget>("widget_GatewayDiagnostic")->styleSheet(), "panelStyle");
    // Passing both values to one arg() call fills the two places in one pass, so a percent sign
    // inside the first value could not be taken for a placeholder.
    QCOMPARE(field<QLineEdit>("lineEditKeepalive")->text(),
             QStringLiteral("%1 (uptime %2)")
                 .arg(gateway(gatewayId)->GetValue("keepalive_ts"), gateway(gatewayId)->GetValue("uptime")));
}

void tst_GwEditor::newGatewayStartsEmptyAndIsCreated()
{
    // An existing gateway is opened first, so that anything the editor failed to reset for the new
    // one would show in the checks below.
    m_pEditor->fillEditor(gateway(11));
    QTRY_COMPARE(m_pEditor->pendingRequests(), 0);
    m_pEditor->fillEditor(nullptr);
    for (const char *l_pHidden : {"label_Keepalive", "lineEditKeepalive", "verticalLine", "widget_DiagnosticWrapperLayout"})
        QVERIFY2(field<QWidget>(l_pHidden)->isHidden(), l_pHidden);
    QVERIFY(!field<QLineEdit>("lineEditSerial")->isReadOnly());
    QCOMPARE(field<QLineEdit>("lineEditSerial")->text(), QString());
    QCOMPARE(field<QLineEdit>("lineEditHwPart")->text(), QString());
    QCOMPARE(field<QComboBox>("comboBoxGeoLocType")->currentIndex(), 0);
    // The position can be typed only for some location types: index 0 locks the field, index 1
    // opens it, and index 3 locks it again in the update test.
    QVERIFY(field<QLineEdit>("lineEditGeoLocPos")->isReadOnly());

    field<QLineEdit>("lineEditSerial")->setText("GW-40-NEW");
    field<QLineEdit>("lineEditDesc")->setText("New site");
    field<QComboBox>("comboBoxGeoLocType")->setCurrentIndex(1);
    QVERIFY(!field<QLineEdit>("lineEditGeoLocPos")->isReadOnly());
    field<QLineEdit>("lineEditGeoLocPos")->setText("45.1,9.1");
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxVpn"), 2));
    // Drops the keepalive request of gateway 11, so the POST is the only request left to count.
    m_session.backend().clearRequests();
    QSignalSpy l_changed(m_pEditor.get(), &GwEditor::GwChanged);
    field<QPushButton>("pushButtonApply")->click();
    QTRY_COMPARE(l_changed.count(), 1);

    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("POST gw"));
    // The whole body is compared, so an extra or missing member fails the test. The serial typed
    // once goes out as both username and serial, org_id is sent although the form was given only a
    // VPN, and the numbers travel as strings.
    const QJsonObject l_expected{{"username", "GW-40-NEW"}, {"serial", "GW-40-NEW"}, {"description", "New site"},
                                 {"hw_part_number", ""}, {"hw_revision", ""}, {"sw_version", ""},
                                 {"keepalive_ts", ""}, {"uptime", ""}, {"geoloc_type", "1"},
                                 {"geoloc_pos", "45.1,9.1"}, {"org_id", "1"}, {"vpn_id", "2"}};
    QCOMPARE(l_requests.first().body, l_expected);

    const QList<qint64> l_ids = gatewayIds(2);
    QCOMPARE(l_ids.size(), 2);
    // VPN 2 held only gateway 13 before, so with two ids in the list the last one is the new
    // gateway.
    GatewayObject *l_pNew = gateway(l_ids.last());
    QCOMPARE(l_pNew->GetValue("username"), QStringLiteral("GW-40-NEW"));
    // The status was not part of the POST body, yet the stored object must have one.
    QCOMPARE(l_pNew->GetValue("status"), QStringLiteral("UNKNOWN"));
    QCOMPARE(l_pNew->GetParentObject(), DataManager::instance()->GetVpns().value(2));
}

void tst_GwEditor::updateMovesGatewayToOtherVpn()
{
    m_pEditor->fillEditor(gateway(12));
    QTRY_COMPARE(m_pEditor->pendingRequests(), 0);
    QCOMPARE(field<QComboBox>("comboBoxVpn")->currentText(), QStringLiteral("PLANT-NORTH"));
    field<QComboBox>("comboBoxGeoLocType")->setCurrentIndex(3);
    QVERIFY(field<QLineEdit>("lineEditGeoLocPos")->isReadOnly());
    // Read-only stops typing but not setText(), so this puts text into the locked field. The body
    // must still carry an empty geoloc_pos, which shows that the type decides and not the field's
    // content.
    field<QLineEdit>("lineEditGeoLocPos")->setText("ignored");
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxVpn"), 2));
    m_session.backend().clearRequests();
    QSignalSpy l_changed(m_pEditor.get(), &GwEditor::GwChanged);
    m_pEditor->applyClicked();
    QTRY_COMPARE(l_changed.count(), 1);

    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("PUT gw/2"));
    QCOMPARE(l_requests.first().body.value("vpn_id"), QJsonValue("2"));
    QCOMPARE(l_requests.first().body.value("geoloc_type"), QJsonValue("3"));
    QCOMPARE(l_requests.first().body.value("geoloc_pos"), QJsonValue(""));
    // A move has to change four places together: the old VPN's list, the new VPN's list, the
    // parent pointer and the vpn_id value. Any one left behind would make the store contradict
    // itself.
    QCOMPARE(gatewayIds(1), QList<qint64>{11});
    QCOMPARE(gatewayIds(2), (QList<qint64>{12, 13}));
    QCOMPARE(gateway(12)->GetParentObject(), DataManager::instance()->GetVpns().value(2));
    QCOMPARE(gateway(12)->GetValue("vpn_id"), QStringLiteral("2"));
}

// Each row names the request whose answer is held back, so the two answers arrive once in either
// order.
void tst_GwEditor::repliesInEitherOrder_data()
{
    QTest::addColumn<QString>("slowPath");
    QTest::newRow("keepalive answers last") << "gw/GW-12-NORTH/keepalive";
    QTest::newRow("update answers last") << "gw/1";
}

void tst_GwEditor::repliesInEitherOrder()
{
    QFETCH(QString, slowPath);
    // Status 0 with a delay only slows the answer down: the update is still expected to succeed in
    // both rows.
    QVERIFY(m_session.backend().failNext(slowPath, 0, 1200));
    QSignalSpy l_changed(m_pEditor.get(), &GwEditor::GwChanged);
    QSignalSpy l_released(m_pEditor.get(), &GwEditor::deleteReplay);
    m_pEditor->fillEditor(gateway(11));
    field<QLineEdit>("lineEditDesc")->setText("North Plant Line 1 (renamed)");
    m_pEditor->applyClicked();
    // No event loop has run since the fill, so neither answer can have been handled yet: one
    // keepalive and one update are outstanding.
    QCOMPARE(m_pEditor->pendingRequests(), 2);
    // One deleteReplay is expected for each of the two answers. The delay of 1.2 seconds stays
    // well inside the 5 seconds that QTRY_COMPARE waits.
    QTRY_COMPARE(l_released.count(), 2);

    // Each answer did its own work: the store took the update once, the
    // panel shows the keepalive record.
    QCOMPARE(l_changed.count(), 1);
    QCOMPARE(m_pEditor->pendingRequests(), 0);
    QCOMPARE(gateway(11)->GetValue("description"), QStringLiteral("North Plant Line 1 (renamed)"));
    QCOMPARE(field<QLineEdit>("lineEdit_SerialNumber")->text(), QStringLiteral("GW-12-NORTH"));
    QCOMPARE(m_session.requestLines().size(), 2);
}

void tst_GwEditor::updateOfGatewayNoLongerStoredChangesNothing()
{
    // Both pointers are taken before the reload, because a lookup by id would no longer find the
    // gateway. They are read again at the end, so the test depends on the store keeping removed
    // objects alive.
    GatewayObject *l_pOld = gateway(12);
    VpnObject *l_pOldVpn = DataManager::instance()->GetVpns().value(1);
    m_pEditor->fillEditor(l_pOld);
    QTRY_COMPARE(m_pEditor->pendingRequests(), 0);
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxVpn"), 2));
    // Delays the answer by 800 ms, so that it meets a store from which the gateway has already
    // gone.
    QVERIFY(m_session.backend().failNext("gw/2", 0, 800));
    QSignalSpy l_changed(m_pEditor.get(), &GwEditor::GwChanged);
    QSignalSpy l_released(m_pEditor.get(), &GwEditor::deleteReplay);
    m_pEditor->applyClicked();
    // A reload without the gateway arrives before the answer.
    DataManager::instance()->LoadVpnData(QJsonObject{{"data", QJsonArray()}});
    // GwChanged must not come, so it cannot be waited for. deleteReplay marks the point where the
    // answer has been dealt with.
    QTRY_COMPARE(l_released.count(), 1);
    QCOMPARE(l_changed.count(), 0);
    QCOMPARE(l_pOld->GetParentObject(), l_pOldVpn);
    QCOMPARE(l_pOld->GetValue("vpn_id"), QStringLiteral("1"));
}

// Each row leaves out exactly one required field, so a check that skipped that field would let its
// row through.
void tst_GwEditor::missingFieldsSendNothing_data()
{
    QTest::addColumn<QString>("serial");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("vpn");
    QTest::newRow("no serial") << "" << "A site" << true;
    QTest::newRow("no description") << "GW-50" << "" << true;
    QTest::newRow("no VPN") << "GW-50" << "A site" << false;
}

void tst_GwEditor::missingFieldsSendNothing()
{
    QFETCH(QString, serial);
    QFETCH(QString, description);
    QFETCH(bool, vpn);
    m_pEditor->fillEditor(nullptr);
    field<QLineEdit>("lineEditSerial")->setText(serial);
    field<QLineEdit>("lineEditDesc")->setText(description);
    // Opening the editor for a new gateway preselects the first VPN, so the "no VPN" row has to
    // clear the choice explicitly.
    if (vpn)
        QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxVpn"), 1));
    else
        field<QComboBox>("comboBoxVpn")->setCurrentIndex(-1);
    m_pEditor->applyClicked();
    // Exactly one box: the editor must stop at the refusal and neither warn twice nor go on to
    // send.
    QCOMPARE(m_boxes.calls().size(), 1);
    QCOMPARE(m_boxes.calls().first().kind, IMessageBox::Kind::Warning);
    QCOMPARE(m_boxes.calls().first().sTitle, QStringLiteral("Warning"));
    QCOMPARE(m_boxes.calls().first().sText, QStringLiteral("Please fill in required fields"));
    QCOMPARE(m_pEditor->pendingRequests(), 0);
    QVERIFY(m_session.requestLines().isEmpty());
}

void tst_GwEditor::failedUpdateLeavesStoreAndForm()
{
    m_pEditor->fillEditor(gateway(12));
    QTRY_COMPARE(m_pEditor->pendingRequests(), 0);
    // Armed only after the keepalive has been answered, so the 500 is kept for the update of
    // gateway 12, which goes to gw/2.
    QVERIFY(m_session.backend().failNext("gw/2", 500));
    field<QLineEdit>("lineEditDesc")->setText("never stored");
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxVpn"), 2));
    QSignalSpy l_changed(m_pEditor.get(), &GwEditor::GwChanged);
    QSignalSpy l_released(m_pEditor.get(), &GwEditor::deleteReplay);
    m_pEditor->applyClicked();
    QTRY_COMPARE(l_released.count(), 1);
    QCOMPARE(l_changed.count(), 0);
    // The description and the VPN were both edited, so both are checked in the store: neither may
    // be applied before the backend agrees.
    QCOMPARE(gateway(12)->GetValue("description"), QStringLiteral("Warehouse"));
    QCOMPARE(gatewayIds(1), (QList<qint64>{11, 12}));
    // The typed text stays in the form, so the administrator can try again without entering it a
    // second time.
    QCOMPARE(field<QLineEdit>("lineEditDesc")->text(), QStringLiteral("never stored"));
}

void tst_GwEditor::deleteUnlinksGateway()
{
    // The pointer is kept from before the delete, because afterwards the test checks that the
    // object, though out of its VPN's list, can still be read.
    GatewayObject *l_pGateway = gateway(12);
    QSignalSpy l_changed(m_pEditor.get(), &GwEditor::GwChanged);
    m_pEditor->deleteGw(l_pGateway);
    QTRY_COMPARE(l_changed.count(), 1);
    QCOMPARE(m_session.requestLines(), QStringList{"DELETE gw/2"});
    QCOMPARE(gatewayIds(1), QList<qint64>{11});
    QCOMPARE(l_pGateway->GetValue("username"), QStringLiteral("GW-14-WAREHOUSE"));
}

// The counterpart of the delete above: the request does go out, but the 500 must leave the VPN's
// list as it was and raise no change signal.
void tst_GwEditor::refusedDeleteLeavesStore()
{
    QVERIFY(m_session.backend().failNext("gw/2", 500));
    QSignalSpy l_changed(m_pEditor.get(), &GwEditor::GwChanged);
    QSignalSpy l_released(m_pEditor.get(), &GwEditor::deleteReplay);
    m_pEditor->deleteGw(gateway(12));
    QTRY_COMPARE(l_released.count(), 1);
    QCOMPARE(m_session.requestLines(), QStringList{"DELETE gw/2"});
    QCOMPARE(l_changed.count(), 0);
    QCOMPARE(gatewayIds(1), (QList<qint64>{11, 12}));
}

void tst_GwEditor::vpnChooserOfOneOrganisation()
{
    // Administrator of organisation 1 only: its VPNs, no header.
    m_pEditor->fillEditor(gateway(13));
    QCOMPARE(chooserRows(field<QComboBox>("comboBoxVpn")),
             (QStringList{"child:PLANT-NORTH", "child:PLANT-SOUTH", "child:SERVICE-DESK"}));
    QCOMPARE(field<QComboBox>("comboBoxVpn")->currentText(), QStringLiteral("PLANT-SOUTH"));
    // A new gateway has no VPN of its own, so the first row that can be picked is selected.
    m_pEditor->fillEditor(nullptr);
    QCOMPARE(field<QComboBox>("comboBoxVpn")->currentText(), QStringLiteral("PLANT-NORTH"));
}

void tst_GwEditor::vpnChooserOfSeveralOrganisations()
{
    // The account is switched before the editor opens, so the chooser is filled for an
    // administrator who sees both organisations.
    QVERIFY(m_session.switchAccount(StoreFixture::Account::Admin));
    m_pEditor->fillEditor(gateway(14));
    QCOMPARE(chooserRows(field<QComboBox>("comboBoxVpn")),
             (QStringList{"parent:Kervale Automation (fixed)", "child:PLANT-NORTH", "child:PLANT-SOUTH",
                          "child:SERVICE-DESK", "parent:Nordwerk Energy (fixed)", "child:GRID-EAST"}));
    // The index counts the headers as well: two headers and three VPNs come before GRID-EAST,
    // which makes it row 5.
    QCOMPARE(field<QComboBox>("comboBoxVpn")->currentIndex(), 5);
}

// At the width the editor gets in the main window on a 1366-pixel screen,
// every filled field of the diagnostic panel (the SIM's 20-digit ICCID
// among them) shows its text from the first character to the last.
void tst_GwEditor::diagnosticFieldsShowTheirTextsWhole()
{
    m_pEditor->resize(1366 - 250, 740);
    m_pEditor->fillEditor(gateway(11));
    m_pEditor->show();
    // The layout gives the fields their final widths only once the window is up, and the check
    // below measures those widths.
    QVERIFY(QTest::qWaitForWindowExposed(m_pEditor.get()));
    // The panel takes its texts from the keepalive answer, so measuring earlier would find the
    // fields still without them.
    QTRY_COMPARE(m_pEditor->pendingRequests(), 0);
    QCOMPARE(field<QLineEdit>("lineEdit_SimCcid")->text(), QStringLiteral("89390100002512345678"));
    QStringList l_cut;
    for (QLineEdit *l_pField : field<QWidget>("widget_GatewayDiagnostic")->findChildren<QLineEdit *>()) {
        if (l_pField->text().isEmpty())
            continue;
        // Painting scrolls the text to its cursor.
        l_pField->repaint();
        // Asks which text position lies under the left and the right edge. For the 20-digit ICCID
        // these must be 0 and 20: a higher value on the left means the start is scrolled away, a
        // lower one on the right means the end is cut.
        const int l_iMiddle = l_pField->height() / 2;
        if (l_pField->cursorPositionAt(QPoint(0, l_iMiddle)) != 0
            || l_pField->cursorPositionAt(QPoint(l_pField->width() - 1, l_iMiddle)) != l_pField->text().size())
            l_cut << l_pField->objectName();
    }
    // Comparing the joined names with an empty string makes a failure print which fields were cut.
    QCOMPARE(l_cut.join(QLatin1Char(' ')), QString());
}

QTEST_MAIN(tst_GwEditor)
#include "tst_GwEditor.moc"
