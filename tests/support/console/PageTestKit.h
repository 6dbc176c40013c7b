#pragma once

#include "FakeService.h"
#include "ScriptedMessageBox.h"
#include "StoreFixture.h"

#include <QTemporaryDir>

class ActionWidget;
class ListPageBase;

// What every list-page test sets up: private settings folders with the
// scripted fake service as the service link, and the object store loaded
// from the backend fixture.
class PageSession
{
public:
    PageSession();
    bool start();
    // The VPN is up: the service reports it connected and the store knows it.
    bool connectVpn(qint64 p_iVpnId);
    StoreFixture &store() { return m_store; }

private:
    QTemporaryDir m_dir;
    FakeService m_service;
    StoreFixture m_store;
};

// The buttons a row's strip shows, named in the order of
// ActionWidget::ButtonFlags and joined by "+" ("delete+edit+connect"; "none"
// for no button, "F" for the forbidden icon alone, "-" for no strip).
QString stripButtons(ActionWidget *p_pStrip);
// The buttons of a strip that the user can press, named the same way.
QString enabledButtons(ActionWidget *p_pStrip);
// Presses a strip's button given by its bit.
void press(ActionWidget *p_pStrip, int p_iBit);
// A status label's colours are translucent (not of the connected VPN).
bool isTranslucent(const QString &p_sStyleSheet);
