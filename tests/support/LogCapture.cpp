/*
 * Takes over Qt's message handler for the object's lifetime and sorts what arrives into lists
 * guarded by one mutex. Qt calls a plain function, so the live object is found through an atomic
 * pointer. Each capture saves the previous pointer and handler, so captures must end in reverse
 * order.
 */
#include "LogCapture.h"

#include <atomic>

namespace {
std::atomic<LogCapture *> g_current{nullptr};
}

LogCapture::LogCapture()
{
    m_pPrevious = g_current.exchange(this);
    m_previousHandler = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previousHandler);
    g_current.store(m_pPrevious);
}

void LogCapture::handler(QtMsgType p_type, const QMessageLogContext &, const QString &p_sMessage)
{
    LogCapture *capture = g_current.load();
    if (!capture)
        return;
    QMutexLocker lock(&capture->m_mutex);
    capture->m_messages << p_sMessage;
    // Tested by exclusion because QtInfoMsg has the highest enum value, so the values do not
    // follow severity.
    if (p_type != QtDebugMsg && p_type != QtInfoMsg)
        capture->m_warnings << p_sMessage;
}

QStringList LogCapture::messages() const
{
    QMutexLocker lock(&m_mutex);
    return m_messages;
}

QStringList LogCapture::warnings() const
{
    QMutexLocker lock(&m_mutex);
    return m_warnings;
}

bool LogCapture::contains(const QString &p_sText) const
{
    QMutexLocker lock(&m_mutex);
    for (const QString &message : m_messages) {
        if (message.contains(p_sText))
            return true;
    }
    return false;
}

void LogCapture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_messages.clear();
    m_warnings.clear();
}
