#include "PageTestKit.h"

#include "ActionWidget.h"
#include "DataManager.h"
#include "VpnTcpClient.h"

#include <QPushButton>
#include <QTest>

namespace {

const QList<QPair<int, const char *>> kButtons = {
    {ActionWidget::BUTTON_DELETE, "pushButDel"}, {ActionWidget::BUTTON_EDIT, "pushButEdit"},
    {ActionWidget::BUTTON_CONNECT, "pushButApp"}, {ActionWidget::BUTTON_SAVE, "pushButSave"},
    {ActionWidget::BUTTON_CANCEL, "pushButCancel"}, {ActionWidget::BUTTON_UP, "pushButUp"},
    {ActionWidget::BUTTON_DOWN, "pushButDown"}, {ActionWidget::BUTTON_ADD, "pushButAdd"},
    {ActionWidget::BUTTON_PPTP, "pushBtnPptp"},
};

QPushButton *button(ActionWidget *p_pStrip, const char *p_sName)
{
    return p_pStrip->findChild<QPushButton *>(QLatin1String(p_sName));
}

} // namespace

PageSession::PageSession()
    : m_store(m_dir.path())
{
}

bool PageSession::start()
{
    if (!m_dir.isValid() || !m_service.listenAsService(m_dir.path()))
        return false;
    // The link's first attempt comes one retry interval after it is made.
    VpnTcpClient::instance();
    return m_store.start();
}

bool PageSession::connectVpn(qint64 p_iVpnId)
{
    if (!QTest::qWaitFor([this] { return m_service.hasClient(); }, 5000))
        return false;
    m_service.send(QStringLiteral("<<STATE, [CONNECTED], %1").arg(p_iVpnId));
    (void)QTest::qWaitFor([] { return VpnTcpClient::instance()->GetVpnState() == 7; }, 5000);
    DataManager::instance()->SetConnectedVpnId(p_iVpnId);
    return GetConnectedVpnId() == p_iVpnId;
}

QString stripButtons(ActionWidget *p_pStrip)
{
    if (!p_pStrip)
        return QStringLiteral("-");
    int l_iMask = 0;
    for (const auto &l_button : kButtons) {
        if (!button(p_pStrip, l_button.second)->isHidden())
            l_iMask |= l_button.first;
    }
    if (l_iMask == 0 && !button(p_pStrip, "pushButForbidden")->isHidden())
        return QStringLiteral("F");
    return QString::number(l_iMask);
}

QString enabledButtons(ActionWidget *p_pStrip)
{
    int l_iMask = 0;
    for (const auto &l_button : kButtons) {
        QPushButton *l_pButton = button(p_pStrip, l_button.second);
        if (!l_pButton->isHidden() && l_pButton->isEnabled())
            l_iMask |= l_button.first;
    }
    return QString::number(l_iMask);
}

void press(ActionWidget *p_pStrip, int p_iBit)
{
    for (const auto &l_button : kButtons) {
        if (l_button.first == p_iBit)
            button(p_pStrip, l_button.second)->click();
    }
}

bool isTranslucent(const QString &p_sStyleSheet)
{
    return p_sStyleSheet.contains(QLatin1String("rgba("));
}
