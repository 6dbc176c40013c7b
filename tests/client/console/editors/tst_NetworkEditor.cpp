// The subnet editor against the backend fixture: what it sends, what it
// refuses to send, and how the store follows the backend's answers.
#include "EditorSession.h"
#include "NetworkEditor.h"
#include "ScriptedMessageBox.h"

#include "DataManager.h"
#include "GatewayObject.h"
#include "SubnetObject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

// Fills a NetworkEditor, applies or deletes, and compares the recorded requests with the state of
// the subnets and gateways in DataManager. Successful changes are awaited through NetworkChanged,
// failing ones through deleteReplay, which comes even when the store must stay as it was. Input
// the editor refuses is checked at once, because then no request may be pending. The session lives
// for the whole run, while the editor and the message box recorder are prepared anew for every
// test.
class tst_NetworkEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void newSubnetGoesUnderGatewayChosenAtApply();
    void updateMovesSubnetToOtherGateway();
    void invalidInputSendsNothing_data();
    void invalidInputSendsNothing();
    void remappedAddressFollowsRoutingType();
    void failedUpdateLeavesStoreAndForm();
    void deleteUnlinksSubnet();
    void refusedDeleteLeavesStore();
    void gatewayChooserRows();
    void subnetIdThatIsNoNumberSendsNothing();
    void cancelAsksForPreviousPage();

private:
    template <class T>
    T *field(const char *p_pName) const
    {
        return m_pEditor->findChild<T *>(QString::fromLatin1(p_pName));
    }
    static GatewayObject *gateway(qint64 p_iId);
    static SubnetObject *subnet(qint64 p_iId);
    static QList<qint64> subnetIds(qint64 p_iGatewayId);

    EditorSession m_session;
    std::unique_ptr<NetworkEditor> m_pEditor;
    // Records the message boxes the editor raises, so that a test can check their kind, title and
    // text.
    ScriptedMessageBox m_boxes;
};

void tst_NetworkEditor::initTestCase()
{
    QVERIFY(m_session.start());
}

void tst_NetworkEditor::init()
{
    QVERIFY(m_session.prepare(m_pEditor, m_boxes));
}

void tst_NetworkEditor::cleanup()
{
    QVERIFY(EditorSession::finish(m_pEditor));
}

GatewayObject *tst_NetworkEditor::gateway(qint64 p_iId)
{
    return static_cast<GatewayObject *>(DataManager::instance()->GetObject(ObjectGateway, p_iId));
}

SubnetObject *tst_NetworkEditor::subnet(qint64 p_iId)
{
    return static_cast<SubnetObject *>(DataManager::instance()->GetObject(ObjectSubnet, p_iId));
}

// Keeps the gateway's own order, which the comparisons rely on: gateway 11 starts as {101, 102,
// 103} and gateway 12 as {104}.
QList<qint64> tst_NetworkEditor::subnetIds(qint64 p_iGatewayId)
{
    QList<SubnetObject *> l_subnets;
    gateway(p_iGatewayId)->GetSubnets(l_subnets, -1);
    QList<qint64> l_ids;
    for (SubnetObject *l_pSubnet : l_subnets)
        l_ids.append(l_pSubnet->GetId());
    return l_ids;
}

void tst_NetworkEditor::newSubnetGoesUnderGatewayChosenAtApply()
{
    // An existing subnet first: nothing of it may reach the new one.
    m_pEditor->fillEditor(subnet(103), false);
    m_pEditor->fillEditor(nullptr, false);
    QCOMPARE(field<QLineEdit>("lineEditOrigAddress")->text(), QString());
    QCOMPARE(field<QLineEdit>("lineEditDescription")->text(), QString());
    QCOMPARE(field<QComboBox>("comboBoxType")->currentIndex(), 0);
    QVERIFY(field<QCheckBox>("checkBoxEnabled")->isChecked());
    // A new subnet starts with no gateway selected, so the user has to choose one before applying.
    QCOMPARE(field<QComboBox>("comboBoxGateway")->currentIndex(), -1);

    field<QLineEdit>("lineEditOrigAddress")->setText("192.168.77.0/24");
    field<QLineEdit>("lineEditDescription")->setText("Line 2 control");
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxGateway"), 11));
    QSignalSpy l_changed(m_pEditor.get(), &NetworkEditor::NetworkChanged);
    // The answer comes late; meanwhile the chooser shows another gateway.
    QVERIFY(m_session.backend().failNext("subnet", 0, 1500, "POST"));
    field<QPushButton>("pushButtonApply")->click();
    // Refilling the chooser and picking 12 while the POST is under way would mislead an editor
    // that read the chooser when the answer came. The gateway has to be the one chosen at apply,
    // which is 11.
    m_pEditor->fillGatewayList(true);
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxGateway"), 12));
    QTRY_COMPARE(l_changed.count(), 1);

    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("POST subnet"));
    // The body has no idsubnet, since the subnet has no id yet. Its vpn_id and org_id are those of
    // gateway 11's VPN, although the form asks only for the gateway.
    const QJsonObject l_expected{{"cidr", "192.168.77.0/24"}, {"mapped_cidr", ""}, {"description", "Line 2 control"},
                                 {"enabled", "1"}, {"type", "0"}, {"acc_id", "11"}, {"org_id", "1"},
                                 {"vpn_id", "1"}};
    QCOMPARE(l_requests.first().body, l_expected);

    QList<SubnetObject *> l_subnets;
    gateway(11)->GetSubnets(l_subnets, -1);
    // Three fixture subnets and the new one, which is expected at the end of the list.
    QCOMPARE(l_subnets.size(), 4);
    SubnetObject *l_pNew = l_subnets.last();
    QCOMPARE(l_pNew->GetValue("cidr"), QStringLiteral("192.168.77.0/24"));
    QCOMPARE(l_pNew->GetParentObject(), gateway(11));
    // Gateway 12, chosen too late, must have gained nothing.
    QCOMPARE(subnetIds(12), QList<qint64>{104});
    // Being in the gateway's list is not enough: the new subnet must also be found by its id.
    QCOMPARE(subnet(l_pNew->GetId()), l_pNew);
}

void tst_NetworkEditor::updateMovesSubnetToOtherGateway()
{
    m_pEditor->fillEditor(subnet(104), false);
    // The expected row is looked up by id, because a row's position depends on what else the
    // chooser lists.
    QCOMPARE(field<QComboBox>("comboBoxGateway")->currentIndex(),
             EditorSession::rowOfId(field<QComboBox>("comboBoxGateway"), 12));
    field<QLineEdit>("lineEditDescription")->setText("Warehouse LAN, moved");
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxGateway"), 11));
    QSignalSpy l_changed(m_pEditor.get(), &NetworkEditor::NetworkChanged);
    field<QPushButton>("pushButtonApply")->click();
    QTRY_COMPARE(l_changed.count(), 1);

    const QList<EditorSession::Request> l_requests = m_session.requests();
    QCOMPARE(l_requests.size(), 1);
    QCOMPARE(l_requests.first().sLine, QStringLiteral("PUT subnet/104"));
    const QJsonObject l_body = l_requests.first().body;
    QCOMPARE(l_body.value("idsubnet"), QJsonValue("104"));
    QCOMPARE(l_body.value("acc_id"), QJsonValue("11"));
    QCOMPARE(l_body.value("description"), QJsonValue("Warehouse LAN, moved"));
    // The stored subnet's status must stay out of the update.
    QVERIFY(!l_body.contains("status"));
    for (const QJsonValue &l_value : l_body)
        QVERIFY2(l_value.isString(), "every member goes out as a JSON string");

    // The move is checked from both sides: the subnet's parent pointer and the lists of the old
    // and the new gateway.
    SubnetObject *l_pStored = subnet(104);
    QCOMPARE(l_pStored->GetParentObject(), gateway(11));
    QCOMPARE(l_pStored->GetValue("description"), QStringLiteral("Warehouse LAN, moved"));
    QVERIFY(subnetIds(11).contains(104));
    QVERIFY(subnetIds(12).isEmpty());
}

void tst_NetworkEditor::invalidInputSendsNothing_data()
{
    QTest::addColumn<qint64>("subnetId"); // -1: a new subnet
    QTest::addColumn<QString>("cidr");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("mapped");
    QTest::addColumn<qint64>("gatewayId"); // -1: none chosen
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");

    const QString l_sCidr = "Please, insert a valid subnet CIDR address.\ne.g.\t192.168.0.0/24";
    const QString l_sMapped = "Please, insert a valid re-mapped subnet CIDR address.\ne.g.\t192.168.0.0/24";
    const int l_iWarning = int(IMessageBox::Kind::Warning);
    QTest::newRow("no prefix") << qint64(-1) << "10.0.0.0" << 0 << "" << qint64(11) << l_iWarning << "Warning"
                               << l_sCidr;
    // One above the longest IPv4 prefix, 32, so the number has to be checked for its range and not
    // only for its digits.
    QTest::newRow("prefix 33") << qint64(104) << "10.0.0.0/33" << 0 << "" << qint64(12) << l_iWarning
                               << "Warning" << l_sCidr;
    // One above the highest octet, 255; the rest of the address is well formed.
    QTest::newRow("octet 256") << qint64(104) << "256.1.1.1/24" << 0 << "" << qint64(12) << l_iWarning
                               << "Warning" << l_sCidr;
    // The dots must be matched as dots: a pattern that leaves them unescaped accepts any character
    // there and would let this through.
    QTest::newRow("any separator") << qint64(-1) << "192x168x0x0/24" << 0 << "" << qint64(11) << l_iWarning
                                   << "Warning" << l_sCidr;
    // The subnet address is valid here, so the first check passes and the message has to be the
    // one about the re-mapped address.
    QTest::newRow("bad remap") << qint64(103) << "192.168.1.0/24" << 2 << "10.8.1.0" << qint64(11)
                               << l_iWarning << "Warning" << l_sMapped;
    // The prefix is good but the address has no dots, so looking at the prefix alone would not be
    // enough.
    QTest::newRow("remap digits only") << qint64(-1) << "192.168.9.0/24" << 2 << "1234/24" << qint64(11)
                                       << l_iWarning << "Warning" << l_sMapped;
    // The address is valid so that the gateway is all that is left to complain about. This case
    // raises a critical box titled "Alert" instead of a warning.
    QTest::newRow("no gateway") << qint64(-1) << "192.168.9.0/24" << 0 << "" << qint64(-1)
                                << int(IMessageBox::Kind::Critical) << "Alert" << "No gateway selected.";
}

void tst_NetworkEditor::invalidInputSendsNothing()
{
    QFETCH(qint64, subnetId);
    QFETCH(QString, cidr);
    QFETCH(int, type);
    QFETCH(QString, mapped);
    QFETCH(qint64, gatewayId);
    m_pEditor->fillEditor(subnetId >= 0 ? subnet(subnetId) : nullptr, false);
    // The type is set before the re-mapped address, because changing the type rewrites that field
    // and would replace the text under test.
    field<QComboBox>("comboBoxType")->setCurrentIndex(type);
    field<QLineEdit>("lineEditOrigAddress")->setText(cidr);
    field<QLineEdit>("lineEditRemapAddress")->setText(mapped);
    // With -1 the chooser is left alone, and for a new subnet that means nothing is selected.
    if (gatewayId >= 0)
        QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxGateway"), gatewayId));
    // Taken after the form was edited but before apply, so the comparison at the end shows whether
    // the refused apply wrote to the stored subnet.
    const QString l_sStoredCidr = subnetId >= 0 ? subnet(subnetId)->GetValue("cidr") : QString();
    m_pEditor->applyClicked();

    QCOMPARE(m_boxes.calls().size(), 1);
    QTEST(int(m_boxes.calls().first().kind), "kind");
    QTEST(m_boxes.calls().first().sTitle, "title");
    QTEST(m_boxes.calls().first().sText, "text");
    QCOMPARE(m_pEditor->pendingRequests(), 0);
    QVERIFY(m_session.requestLines().isEmpty());
    if (subnetId >= 0)
        QCOMPARE(subnet(subnetId)->GetValue("cidr"), l_sStoredCidr);
}

void tst_NetworkEditor::remappedAddressFollowsRoutingType()
{
    m_pEditor->fillEditor(subnet(103), false);
    auto *l_pRemap = field<QLineEdit>("lineEditRemapAddress");
    auto *l_pType = field<QComboBox>("comboBoxType");
    QCOMPARE(l_pType->currentIndex(), 2);
    QVERIFY(!l_pRemap->isHidden());
    QCOMPARE(l_pRemap->text(), QStringLiteral("10.8.1.0/24"));

    // Type 0 has no re-mapped address, so the field is emptied, disabled and hidden together with
    // its label.
    l_pType->setCurrentIndex(0);
    QVERIFY(l_pRemap->isHidden());
    QVERIFY(!l_pRemap->isEnabled());
    QVERIFY(field<QWidget>("labelRemappedAddress")->isHidden());
    QCOMPARE(l_pRemap->text(), QString());
    l_pType->setCurrentIndex(2);
    // Going back to type 2 restores the address although the field had been emptied, so a passing
    // change of type costs the user nothing.
    QCOMPARE(l_pRemap->text(), QStringLiteral("10.8.1.0/24"));
    // Type 1 has no re-mapped address either: the save below has to send mapped_cidr empty and
    // clear it in the store.
    l_pType->setCurrentIndex(1);

    QSignalSpy l_changed(m_pEditor.get(), &NetworkEditor::NetworkChanged);
    m_pEditor->applyClicked();
    QTRY_COMPARE(l_changed.count(), 1);
    // value(0) gives a default request when none was recorded, so a missing request fails the
    // comparisons instead of reading past the end of the list.
    const QJsonObject l_body = m_session.requests().value(0).body;
    QCOMPARE(l_body.value("type"), QJsonValue("1"));
    QCOMPARE(l_body.value("mapped_cidr"), QJsonValue(""));
    QCOMPARE(subnet(103)->GetValue("mapped_cidr"), QString());

    // A subnet of the type already shown keeps the text the fill put there,
    // hidden, and sends it back unchanged.
    m_pEditor->fillEditor(subnet(101), false);
    QCOMPARE(l_pType->currentIndex(), 0);
    m_pEditor->fillEditor(subnet(102), false);
    QVERIFY(l_pRemap->isHidden());
}

// Changes a text and the gateway together, then has the backend answer 500, so both the plain
// value and the move must be absent from the store.
void tst_NetworkEditor::failedUpdateLeavesStoreAndForm()
{
    QVERIFY(m_session.backend().failNext("subnet/104", 500));
    m_pEditor->fillEditor(subnet(104), false);
    field<QLineEdit>("lineEditDescription")->setText("never stored");
    QVERIFY(EditorSession::choose(field<QComboBox>("comboBoxGateway"), 11));
    QSignalSpy l_changed(m_pEditor.get(), &NetworkEditor::NetworkChanged);
    QSignalSpy l_released(m_pEditor.get(), &NetworkEditor::deleteReplay);
    m_pEditor->applyClicked();
    // A failed update sends no NetworkChanged, so the end of the request is recognised by
    // deleteReplay.
    QTRY_COMPARE(l_released.count(), 1);

    QCOMPARE(l_changed.count(), 0);
    QCOMPARE(m_session.requests().value(0).iStatus, 500);
    QCOMPARE(subnet(104)->GetValue("description"), QStringLiteral("Warehouse LAN"));
    QCOMPARE(subnet(104)->GetParentObject(), gateway(12));
    QCOMPARE(subnetIds(12), QList<qint64>{104});
    QCOMPARE(field<QLineEdit>("lineEditDescription")->text(), QStringLiteral("never stored"));
}

void tst_NetworkEditor::deleteUnlinksSubnet()
{
    // Kept from before the delete, so the object can still be read once it has left the gateway's
    // list.
    SubnetObject *l_pSubnet = subnet(103);
    QSignalSpy l_changed(m_pEditor.get(), &NetworkEditor::NetworkChanged);
    m_pEditor->deleteSubnet(l_pSubnet);
    QTRY_COMPARE(l_changed.count(), 1);
    QCOMPARE(m_session.requests().value(0).sLine, QStringLiteral("DELETE subnet/103"));
    QCOMPARE(m_session.requests().value(0).body, QJsonObject());
    QCOMPARE(subnetIds(11), (QList<qint64>{101, 102}));
    // Unlinked, not destroyed: rows may still point at it.
    QCOMPARE(l_pSubnet->GetValue("cidr"), QStringLiteral("192.168.1.0/24"));
}

void tst_NetworkEditor::refusedDeleteLeavesStore()
{
    QVERIFY(m_session.backend().failNext("subnet/103", 500));
    QSignalSpy l_changed(m_pEditor.get(), &NetworkEditor::NetworkChanged);
    QSignalSpy l_released(m_pEditor.get(), &NetworkEditor::deleteReplay);
    m_pEditor->deleteSubnet(subnet(103));
    QTRY_COMPARE(l_released.count(), 1);
    QCOMPARE(m_session.requests().value(0).iStatus, 500);
    QCOMPARE(l_changed.count(), 0);
    QCOMPARE(subnetIds(11), (QList<qint64>{101, 102, 103}));
    // The link has to be whole from both ends after the refusal: listed by gateway 11 and with
    // gateway 11 as its parent.
    QCOMPARE(subnet(103)->GetParentObject(), gateway(11));
}

void tst_NetworkEditor::gatewayChooserRows()
{
    m_pEditor->fillEditor(subnet(104), true);
    auto *l_pChooser = field<QComboBox>("comboBoxGateway");
    auto *l_pModel = qobject_cast<QStandardItemModel *>(l_pChooser->model());
    QStringList l_rows;
    for (int l_iRow = 0; l_iRow < l_pModel->rowCount(); ++l_iRow) {
        QStandardItem *l_pItem = l_pModel->item(l_iRow);
        const QString l_sKind = l_pItem->data(Qt::AccessibleDescriptionRole).toString();
        l_rows.append(l_sKind + ':' + l_pItem->text());
        // Only gateways can be picked. A selectable VPN header would let a subnet be sent without
        // a gateway.
        QCOMPARE(l_pItem->isSelectable(), l_sKind == "child");
    }
    // SERVICE-DESK has no gateway: no header for it.
    QCOMPARE(l_rows, (QStringList{"parent:PLANT-NORTH", "child:North Plant Line 1 (GW-12-NORTH)",
                                  "child:Warehouse (GW-14-WAREHOUSE)", "parent:PLANT-SOUTH",
                                  "child:South Plant Cells (GW-20-SOUTH)"}));
    // Row 2 is gateway 12, as the VPN header at row 0 is counted too.
    QCOMPARE(l_pChooser->currentIndex(), 2);

    // With false only the two gateways of PLANT-NORTH remain and the header goes, so the same
    // gateway 12 moves from row 2 to row 1 and must stay selected.
    m_pEditor->fillGatewayList(false);
    QCOMPARE(l_pChooser->count(), 2);
    QCOMPARE(l_pChooser->currentIndex(), 1);
}

void tst_NetworkEditor::subnetIdThatIsNoNumberSendsNothing()
{
    // Everything but the id is valid, so only the id can hold the request back. Put into "subnet/"
    // as it stands, it would make a path that leads away from the subnets.
    SubnetObject l_crafted;
    l_crafted.SetValue("idsubnet", "104/../../user/2");
    l_crafted.SetValue("cidr", "192.168.5.0/24");
    l_crafted.SetValue("acc_id", "12");
    l_crafted.SetParentObject(gateway(12));
    m_pEditor->fillEditor(&l_crafted, false);
    m_pEditor->applyClicked();
    m_pEditor->deleteSubnet(&l_crafted);
    QCOMPARE(m_pEditor->pendingRequests(), 0);
    // Both calls give up silently: no request goes out and no box is shown, unlike the refusals of
    // mistyped input.
    QVERIFY(m_boxes.calls().isEmpty());
    QVERIFY(m_session.requestLines().isEmpty());
}

void tst_NetworkEditor::cancelAsksForPreviousPage()
{
    m_pEditor->fillEditor(subnet(101), false);
    field<QLineEdit>("lineEditDescription")->setText("typed, not saved");
    // ChangePageRequest can be sent with or without a number, so the spy has to name the int form.
    QSignalSpy l_page(m_pEditor.get(), qOverload<int>(&NetworkEditor::ChangePageRequest));
    field<QPushButton>("pushButtonCancel")->click();
    QCOMPARE(l_page.count(), 1);
    // The editor asks for page -1, meaning the previous page, and leaves the switch to whoever
    // receives the signal.
    QCOMPARE(l_page.first().first().toInt(), -1);
    // The bare request means the same page.
    emit m_pEditor->ChangePageRequest();
    QCOMPARE(l_page.count(), 2);
    QCOMPARE(l_page.last().first().toInt(), -1);
    // Cancelling neither resets the form nor saves it; the next fillEditor() call is what replaces
    // the typed text.
    QCOMPARE(field<QLineEdit>("lineEditDescription")->text(), QStringLiteral("typed, not saved"));
    QVERIFY(m_session.requestLines().isEmpty());
}

QTEST_MAIN(tst_NetworkEditor)
#include "tst_NetworkEditor.moc"
