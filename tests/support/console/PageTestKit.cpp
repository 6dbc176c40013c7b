/*
 * Sets up the session behind the list-page tests and puts the state of a row's button strip into a
 * short text. PageSession::start() has to come before connectVpn(), which waits for the service
 * link made there. The strip functions walk kButtons, so the order of that table is the order of
 * the words.
 */
#include "PageTestKit.h"

#include "ActionWidget.h"
#include "DataManager.h"
#include "VpnTcpClient.h"

#include <QPushButton>
#include <QTest>

namespace {

// Each button of a strip: its bit, its object name, and the word the row
// snapshots print for it.
struct StripButton
{
    int iBit;
    const char *sName;
    const char *sWord;
};

// Each name has to be the object name of a button inside the strip: the callers use what button()
// finds without a null test.
const QList<StripButton> kButtons = {
    {ActionWidget::BUTTON_DELETE, "pushButDel", "delete"}, {ActionWidget::BUTTON_EDIT, "pushButEdit", "edit"},
    {ActionWidget::BUTTON_CONNECT, "pushButApp", "connect"}, {ActionWidget::BUTTON_SAVE, "pushButSave", "save"},
    {ActionWidget::BUTTON_CANCEL, "pushButCancel", "cancel"}, {ActionWidget::BUTTON_UP, "pushButUp", "up"},
    {ActionWidget::BUTTON_DOWN, "pushButDown", "down"}, {ActionWidget::BUTTON_ADD, "pushButAdd", "add"},
    {ActionWidget::BUTTON_PPTP, "pushBtnPptp", "pptp"},
};

QPushButton *button(ActionWidget *p_pStrip, const char *p_sName)
{
    return p_pStrip->findChild<QPushButton *>(QLatin1String(p_sName));
}

QString joined(const QStringList &p_slWords)
{
    return p_slWords.isEmpty() ? QStringLiteral("none") : p_slWords.join(QLatin1Char('+'));
}

} // namespace

PageSession::PageSession()
    : m_store(m_dir.path())
{
}

bool PageSession::start()
{
    // The service listens before the link exists, so the first attempt already finds it.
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
    // For id 5 the message reads "<<STATE, [CONNECTED], 5". A wait for state 7 that runs out
    // doesn't end the call: the result depends on the id in the store.
    m_service.send(QStringLiteral("<<STATE, [CONNECTED], %1").arg(p_iVpnId));
    (void)QTest::qWaitFor([] { return VpnTcpClient::instance()->GetVpnState() == 7; }, 5000);
    DataManager::instance()->SetConnectedVpnId(p_iVpnId);
    return GetConnectedVpnId() == p_iVpnId;
}

QString stripButtons(ActionWidget *p_pStrip)
{
    if (!p_pStrip)
        return QStringLiteral("-");
    QStringList l_slShown;
    for (const StripButton &l_entry : kButtons) {
        // isHidden() instead of isVisible(), which would be false for every button while the page
        // itself isn't shown.
        if (!button(p_pStrip, l_entry.sName)->isHidden())
            l_slShown << QLatin1String(l_entry.sWord);
    }
    // The forbidden icon counts only when no button shows; with neither, the text is "none".
    if (l_slShown.isEmpty() && !button(p_pStrip, "pushButForbidden")->isHidden())
        return QStringLiteral("F");
    return joined(l_slShown);
}

QString enabledButtons(ActionWidget *p_pStrip)
{
    QStringList l_slEnabled;
    for (const StripButton &l_entry : kButtons) {
        QPushButton *l_pButton = button(p_pStrip, l_entry.sName);
        if (!l_pButton->isHidden() && l_pButton->isEnabled())
            l_slEnabled << QLatin1String(l_entry.sWord);
    }
    return joined(l_slEnabled);
}

void press(ActionWidget *p_pStrip, int p_iBit)
{
    for (const StripButton &l_entry : kButtons) {
        // Compared as a whole, so two bits combined press nothing. click() has no effect on a
        // disabled button but does work on a hidden one.
        if (l_entry.iBit == p_iBit)
            button(p_pStrip, l_entry.sName)->click();
    }
}

bool isTranslucent(const QString &p_sStyleSheet)
{
    // Looks for the notation only: a fully opaque "rgba(0,0,0,255)" counts as well.
    return p_sStyleSheet.contains(QLatin1String("rgba("));
}
