#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects what Qt's message handler receives while it lives, and restores
// the previous handler afterwards. Captures nest: the innermost one
// collects. Messages from any thread are taken.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    Q_DISABLE_COPY(LogCapture)

    // Every message so far, in order.
    QStringList messages() const;
    // Warnings, criticals and fatals only.
    QStringList warnings() const;
    // True when a message holds the text.
    bool contains(const QString &p_sText) const;
    void clear();

private:
    static void handler(QtMsgType p_type, const QMessageLogContext &p_context, const QString &p_sMessage);

    mutable QMutex m_mutex;
    QStringList m_messages;
    QStringList m_warnings;
    QtMessageHandler m_previousHandler = nullptr;
    LogCapture *m_pPrevious = nullptr;
};
