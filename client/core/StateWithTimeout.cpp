/*
 * Runs a single-shot timer while the state is active: entry starts it, exit stops it, expiry emits
 * MyStateTimeout. The property is read at each entry, so a change made while active counts from
 * the next one.
 */
#include "StateWithTimeout.h"

#include <QDebug>

StateWithTimeout::StateWithTimeout(QState *p_pParent, int p_iTimeoutMs)
    : QState(p_pParent)
{
    setProperty("timeout", p_iTimeoutMs);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StateWithTimeout::onTimer);
}

void StateWithTimeout::onEntry(QEvent *p_pEvent)
{
    if (timeout() > 0)
        m_timer.start(timeout());
    QState::onEntry(p_pEvent);
}

void StateWithTimeout::onExit(QEvent *p_pEvent)
{
    // Without this the signal could still come after the state was left.
    m_timer.stop();
    QState::onExit(p_pEvent);
}

void StateWithTimeout::onTimer()
{
    qDebug().noquote() << objectName() << "State Timeout!!!" << timeout();
    emit MyStateTimeout();
}
