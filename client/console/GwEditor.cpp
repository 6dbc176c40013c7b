/*
 * Fills the gateway form from a private working copy, writes the form back into that copy on
 * apply, and hands the copy to the base class for sending. The replies come back to callbacks that
 * update the shared store and then emit GwChanged. Loading must come before applying, refreshing
 * or reading the form, because the working copy decides whether a gateway is new, which VPN row is
 * preselected and which diagnostic reply still belongs on screen. The callbacks carry their own
 * copies of what was sent, since the form may hold another gateway by then.
 */
#include "GwEditor.h"
#include "ui_GwEditor.h"

#include "DataManager.h"
#include "EditorStyle.h"
#include "EditorsComboBoxDelegate.h"
#include "GroupedChooser.h"
#include "IMessageBox.h"
#include "RestApiManager.h"
#include "RestApiReply.h"
#include "RestApiToken.h"
#include "RestMethod.h"
#include "RestPath.h"
#include "VpnObject.h"
#include "VpnScope.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QStandardItemModel>

namespace {

// Serves both as the row of the location-type box and as the stored geoloc_type value, so the
// order of the rows in the form must match it.
constexpr int GEOLOC_STATIC = 1;

// The presence of this key in the working copy, whatever its value, marks a gateway that already
// exists.
const QString KEY_IDGW = QStringLiteral("idgw");
const QString KEY_USERNAME = QStringLiteral("username");
const QString KEY_VPN_ID = QStringLiteral("vpn_id");

} // namespace

GwEditor::GwEditor(QWidget *p_pParent)
    : EditorBase(p_pParent)
    , m_pUi(std::make_unique<Ui::GwEditor>())
{
    m_pUi->setupUi(this);
    // The diagnostic panel keeps its own look: the form's rules reach the
    // form's widgets only, and the panel's button takes the button rules.
    setStyleSheet(EditorStyle::childrenOnly(EditorStyle::editorSheet() + EditorStyle::readOnlyRules(),
                                            QStringLiteral("GwEditor")));
    m_pUi->pushButton_refreshGwView->setStyleSheet(EditorStyle::pushButtonRules());
    // The editor owns the model as its QObject parent, so the raw pointer needs no delete.
    m_pVpnModel = new QStandardItemModel(this);
    m_pUi->comboBoxVpn->setModel(m_pVpnModel);
    m_pUi->comboBoxVpn->setItemDelegate(new EditorsComboBoxDelegate(m_pUi->comboBoxVpn));

    connect(m_pUi->pushButtonApply, &QPushButton::clicked, this, &GwEditor::applyClicked);
    connect(m_pUi->pushButtonCancel, &QPushButton::clicked, this, &GwEditor::cancelClicked);
    connect(m_pUi->pushButton_refreshGwView, &QPushButton::clicked, this, &GwEditor::refreshClicked);
    // The overload with the int is picked explicitly; the slot takes no argument and reads the row
    // from the box itself.
    connect(m_pUi->comboBoxGeoLocType, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &GwEditor::slotGeoLocTypeChanged);
}

// Defined here, where Ui::GwEditor is a complete type, because the unique_ptr has to delete it.
GwEditor::~GwEditor() = default;

void GwEditor::fillEditor(GatewayObject *p_pGw)
{
    m_pUi->widget_GatewayDiagnostic->clearContent();
    const bool l_boExisting = p_pGw != nullptr;
    if (l_boExisting) {
        copyFromStore(m_workingCopy, *p_pGw);
        // Must follow the copy: the request is addressed by the username in the working copy.
        refreshClicked();
        showKeepalive();
    } else {
        // A new gateway carries nothing of the previous edit.
        m_workingCopy = GatewayObject();
        // No idgw is set here, so applyClicked will treat the copy as a new gateway.
        for (const char *l_pKey : {"username", "description", "hw_part_number", "hw_revision", "sw_version",
                                   "keepalive_ts", "uptime", "geoloc_pos", "org_id"})
            m_workingCopy.SetValue(QString::fromLatin1(l_pKey), QString());
        m_workingCopy.SetValue(QStringLiteral("geoloc_type"), QStringLiteral("0"));
    }
    // The serial is also the username by which the keepalive is requested, so it can be typed for
    // a new gateway only.
    m_pUi->lineEditSerial->setReadOnly(l_boExisting);
    for (QWidget *l_pWidget : {static_cast<QWidget *>(m_pUi->verticalLine), m_pUi->widget_DiagnosticWrapperLayout,
                               static_cast<QWidget *>(m_pUi->label_Keepalive),
                               static_cast<QWidget *>(m_pUi->lineEditKeepalive)})
        l_pWidget->setVisible(l_boExisting);

    m_pUi->lineEditSerial->setText(m_workingCopy.GetValue(KEY_USERNAME));
    m_pUi->lineEditHwPart->setText(m_workingCopy.GetValue(QStringLiteral("hw_part_number")));
    m_pUi->lineEditHWRevision->setText(m_workingCopy.GetValue(QStringLiteral("hw_revision")));
    m_pUi->lineEditSWVersion->setText(m_workingCopy.GetValue(QStringLiteral("sw_version")));
    m_pUi->lineEditDesc->setText(m_workingCopy.GetValue(QStringLiteral("description")));
    // A missing or unreadable type converts to 0 and selects the first row.
    m_pUi->comboBoxGeoLocType->setCurrentIndex(m_workingCopy.GetValue(QStringLiteral("geoloc_type")).toInt());
    m_pUi->lineEditGeoLocPos->setText(m_workingCopy.GetValue(QStringLiteral("geoloc_pos")));
    // Called by hand because setting the row the box already has emits no signal, which would
    // leave the position field's read-only state unset on a first fill.
    slotGeoLocTypeChanged();
    fillVpnList();
}

// Shows the stored timestamp and greys the diagnostics when it is more than a day old. A keepalive
// from Monday 10:00 UTC counts as fresh up to Tuesday 10:00 UTC and as stale after that.
void GwEditor::showKeepalive()
{
    const QString l_sStamp = m_workingCopy.GetValue(QStringLiteral("keepalive_ts"));
    const QDateTime l_time = QDateTime::fromString(l_sStamp, Qt::ISODate);
    // No readable keepalive counts as an old one: nothing says it is alive.
    const bool l_boStale = !l_time.isValid() || l_time.addDays(1) < QDateTime::currentDateTimeUtc();
    if (l_boStale) {
        m_pUi->lineEditKeepalive->setStyleSheet(QStringLiteral("QLineEdit{color: rgb(250, 80, 91)}"));
        m_pUi->widget_GatewayDiagnostic->setStyleSheet(
            QStringLiteral("QLineEdit{color: rgb(140, 140, 140);}QTableWidget{color: rgb(140, 140, 140);}"));
    } else {
        m_pUi->lineEditKeepalive->setStyleSheet(QStringLiteral("QLineEdit{color: rgb(80, 80, 80)}"));
        m_pUi->widget_GatewayDiagnostic->setStyleSheet(
            QStringLiteral("QLineEdit{color: rgb(80,80,80);}QTableWidget{color: rgb(80, 80, 80);}"));
    }
    // The raw stamp is shown even if it could not be parsed. Both values go into one arg() call,
    // so a percent sequence inside the first is not replaced by the second.
    m_pUi->lineEditKeepalive->setText(
        QStringLiteral("%1 (uptime %2)").arg(l_sStamp, m_workingCopy.GetValue(QStringLiteral("uptime"))));
}

// Lists the VPNs of the organisations the user administers and preselects one. Without a match, as
// when the gateway's VPN belongs to another organisation, no row is selected and applyClicked asks
// for the field.
void GwEditor::fillVpnList()
{
    m_pVpnModel->clear();
    DataManager *l_pStore = DataManager::instance();
    const RestApiToken *l_pToken = RestApiManager::instance()->GetToken();
    const QMap<ObjectId, QMap<ObjectId, QString>> l_organisations = l_pStore->GetOrganisations();
    QList<ObjectId> l_adminOrgs;
    for (auto l_it = l_organisations.constBegin(); l_it != l_organisations.constEnd(); ++l_it) {
        if (VpnScope::isAdministrator(l_it.key()))
            l_adminOrgs.append(l_it.key());
    }

    // The gateway's own VPN takes precedence over the current one. The current id counts only
    // while the store has a current VPN; otherwise -1 stands for no preference.
    ObjectId l_iReference = l_pStore->GetCurrentVpnId();
    BaseObject *l_pParent = m_workingCopy.GetParentObject();
    if (l_pParent && l_pParent->GetType() == ObjectVpn)
        l_iReference = l_pParent->GetId();
    else if (!l_pStore->GetCurrentVpn())
        l_iReference = -1;

    int l_iCurrent = -1;
    for (ObjectId l_iOrg : qAsConst(l_adminOrgs)) {
        // A single organisation needs no heading to tell its VPNs apart.
        if (l_adminOrgs.size() > 1)
            GroupedChooser::appendHeader(m_pVpnModel, l_pToken->GetOrgName(l_iOrg));
        const QMap<ObjectId, QString> l_vpns = l_organisations.value(l_iOrg);
        for (auto l_it = l_vpns.constBegin(); l_it != l_vpns.constEnd(); ++l_it) {
            // The row count before appending is the row the entry will get, headers included. With
            // one row per header, VPNs 4 and 7 in the first organisation and 9 in the second, a
            // reference of 9 gives row 4. The first match is kept.
            if (l_it.key() == l_iReference && l_iCurrent < 0)
                l_iCurrent = m_pVpnModel->rowCount();
            GroupedChooser::appendEntry(m_pVpnModel, l_it.value(), l_it.key(), false);
        }
    }
    m_pUi->comboBoxVpn->setCurrentIndex(l_iCurrent);
}

void GwEditor::slotGeoLocTypeChanged()
{
    m_pUi->lineEditGeoLocPos->setReadOnly(m_pUi->comboBoxGeoLocType->currentIndex() != GEOLOC_STATIC);
}

void GwEditor::applyClicked()
{
    const QString l_sSerial = m_pUi->lineEditSerial->text();
    bool l_boVpn = false;
    // With no row selected the data is an invalid variant, the conversion fails and the VPN stays
    // null, which the check below catches.
    const ObjectId l_iVpnId = m_pUi->comboBoxVpn->currentData(ROLE_ID).toLongLong(&l_boVpn);
    BaseObject *l_pVpn = l_boVpn ? storeObject(ObjectVpn, l_iVpnId) : nullptr;
    // The VPN is as required as serial and description: without it the
    // organisation of the gateway is unknown.
    if (l_sSerial.isEmpty() || m_pUi->lineEditDesc->text().isEmpty() || !l_pVpn) {
        messageBox()->warning(nullptr, tr("Warning"), tr("Please fill in required fields"));
        return;
    }
    const int l_iType = m_pUi->comboBoxGeoLocType->currentIndex();
    m_workingCopy.SetValue(KEY_USERNAME, l_sSerial);
    m_workingCopy.SetValue(QStringLiteral("serial"), l_sSerial);
    m_workingCopy.SetValue(QStringLiteral("description"), m_pUi->lineEditDesc->text());
    // The organisation is taken from the chosen VPN, so the two ids in the request agree.
    m_workingCopy.SetValue(QStringLiteral("org_id"), QString::number(l_pVpn->GetOrgId()));
    m_workingCopy.SetValue(KEY_VPN_ID, QString::number(l_iVpnId));
    m_workingCopy.SetValue(QStringLiteral("hw_part_number"), m_pUi->lineEditHwPart->text());
    m_workingCopy.SetValue(QStringLiteral("hw_revision"), m_pUi->lineEditHWRevision->text());
    m_workingCopy.SetValue(QStringLiteral("sw_version"), m_pUi->lineEditSWVersion->text());
    m_workingCopy.SetValue(QStringLiteral("geoloc_type"), QString::number(l_iType));
    // For other types the position already in the copy stays, and text left in the read-only field
    // is not taken over.
    if (l_iType == GEOLOC_STATIC)
        m_workingCopy.SetValue(QStringLiteral("geoloc_pos"), m_pUi->lineEditGeoLocPos->text());

    const bool l_boNew = !m_workingCopy.GetValues().contains(KEY_IDGW);
    if (l_boNew && !DataManager::instance()->GetCurrentVpn())
        return;
    // A snapshot of what is sent: the working copy may be refilled with another gateway before the
    // reply arrives.
    auto l_pSent = std::make_shared<GatewayObject>();
    *l_pSent = m_workingCopy;
    sendSave(
        m_workingCopy, l_boNew, QStringLiteral("gw"), m_workingCopy.GetValue(KEY_IDGW),
        [this, l_sSerial, l_iVpnId](RestApiReply *p_pReply) { createApiFinished(p_pReply, l_sSerial, l_iVpnId); },
        [this, l_pSent](RestApiReply *p_pReply) { updateApiFinished(p_pReply, l_pSent); });
}

// Places the new gateway under the VPN chosen at sending time, which comes in as an id because the
// store may have changed since.
void GwEditor::createApiFinished(RestApiReply *p_pReply, const QString &p_sUserName, ObjectId p_iVpnId)
{
    if (!succeeded(p_pReply))
        return;
    // Kept only under its VPN: a gateway the store cannot place is dropped.
    QMutexLocker l_lock(DataManager::StoreLock());
    BaseObject *l_pGateway =
        DataManager::instance()->CreateSaved(ObjectGateway, p_pReply->GetJson(), ObjectVpn, p_iVpnId);
    if (!l_pGateway)
        return;
    l_pGateway->SetValue(KEY_USERNAME, p_sUserName);
    l_pGateway->SetValue(QStringLiteral("status"), QStringLiteral("UNKNOWN"));
    // Released before the signal, so that directly connected slots do not run under this lock.
    l_lock.unlock();
    emit GwChanged();
}

void GwEditor::updateApiFinished(RestApiReply *p_pReply, const std::shared_ptr<GatewayObject> &p_pSent)
{
    if (!succeeded(p_pReply))
        return;
    // A gateway a reload or a delete has taken away changes nothing; one
    // saved with another VPN moves under it when the store holds it.
    bool l_boOk = false;
    // An empty or unreadable id becomes -1, while "12" becomes 12.
    const ObjectId l_iVpnId = p_pSent->GetValue(KEY_VPN_ID).toLongLong(&l_boOk);
    if (!DataManager::instance()->ApplySaved(*p_pSent, ObjectVpn, l_boOk ? l_iVpnId : -1))
        return;
    emit GwChanged();
}

void GwEditor::deleteGw(GatewayObject *p_pGw)
{
    if (!p_pGw)
        return;
    // Replaces whatever the form was editing, since the working copy also supplies the id and the
    // object for the delete request.
    copyFromStore(m_workingCopy, *p_pGw);
    sendDelete(QStringLiteral("gw"), m_workingCopy.GetValue(KEY_IDGW), m_workingCopy, ObjectVpn,
               [this](bool) { emit GwChanged(); });
}

// Asks for the username in the working copy, not for the text in the serial field. A new gateway
// has none yet, so nothing is sent.
void GwEditor::refreshClicked()
{
    const QString l_sUserName = m_workingCopy.GetValue(KEY_USERNAME);
    if (l_sUserName.isEmpty())
        return;
    sendRequest(RestGet, QStringLiteral("gw/") + RestPath::segment(l_sUserName) + QStringLiteral("/keepalive"),
                nullptr, [this, l_sUserName](RestApiReply *p_pReply) {
                    refreshApiFinished(p_pReply, l_sUserName);
                });
}

// If gateway A is opened and then B, a late reply for A fails the name comparison and leaves B's
// panel alone.
void GwEditor::refreshApiFinished(RestApiReply *p_pReply, const QString &p_sUserName)
{
    // A record of a gateway no longer shown would fill the wrong panel.
    if (!succeeded(p_pReply) || m_workingCopy.GetValue(KEY_USERNAME) != p_sUserName)
        return;
    m_pUi->widget_GatewayDiagnostic->diagnosticData().fromJson(p_pReply->GetJson());
    m_pUi->widget_GatewayDiagnostic->updateContent();
}
