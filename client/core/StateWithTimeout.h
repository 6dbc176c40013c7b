#pragma once

#include <QState>
#include <QTimer>

// A state that emits MyStateTimeout when it has been active for its
// dynamic property "timeout" (milliseconds; 0: never).
class StateWithTimeout final : public QState
{
    Q_OBJECT
public:
    StateWithTimeout(QState *p_pParent, int p_iTimeoutMs);

    int timeout() const { return property("timeout").toInt(); }

signals:
    void MyStateTimeout();

protected:
    void onEntry(QEvent *p_pEvent) override;
    void onExit(QEvent *p_pEvent) override;

private:
    void onTimer();

    QTimer m_timer;
};
