/*
 * Keeps a seeded backend and the client's store in step for editor tests and reads back the
 * requests the backend saw. start() has to come first, since reload() and switchAccount() work on
 * the running backend. All of them load the store as m_account.
 */
#include "EditorSession.h"

#include "Fixtures.h"

#include <QComboBox>
#include <QJsonArray>

EditorSession::EditorSession()
    : m_store(m_dir.path())
{
}

bool EditorSession::start()
{
    return m_dir.isValid()
        && m_store.start(Fixtures::path(QStringLiteral("backend/seed.json")))
        && m_store.load(m_account) && backend().clearRequests();
}

bool EditorSession::reload()
{
    // The log is cleared last because loading the store makes requests of its own, which would
    // otherwise show up among the editor's.
    return m_store.reset() && m_store.load(m_account) && backend().clearRequests();
}

bool EditorSession::switchAccount(StoreFixture::Account p_account)
{
    // Kept for all later reloads too, until the next switch.
    m_account = p_account;
    return reload();
}

QList<EditorSession::Request> EditorSession::requests()
{
    QList<Request> l_out;
    const QJsonArray l_log = backend().requests();
    for (const QJsonValue &l_value : l_log) {
        const QJsonObject l_entry = l_value.toObject();
        Request l_request;
        l_request.sLine = l_entry.value("method").toString() + QLatin1Char(' ') + l_entry.value("path").toString();
        l_request.body = l_entry.value("body").toObject();
        l_request.iStatus = l_entry.value("status").toInt();
        l_out.append(l_request);
    }
    return l_out;
}

QStringList EditorSession::requestLines()
{
    QStringList l_out;
    for (const Request &l_request : requests())
        l_out.append(l_request.sLine);
    return l_out;
}

int EditorSession::rowOfId(QComboBox *p_pChooser, qint64 p_iId)
{
    for (int l_iRow = 0; l_iRow < p_pChooser->count(); ++l_iRow) {
        bool l_boOk = false;
        // Text that is no number converts to 0, so without l_boOk a search for id 0 would stop at
        // such a row.
        if (p_pChooser->itemData(l_iRow, Qt::UserRole).toLongLong(&l_boOk) == p_iId && l_boOk
            && p_pChooser->itemData(l_iRow, Qt::AccessibleDescriptionRole).toString() != QLatin1String("parent"))
            return l_iRow;
    }
    return -1;
}

bool EditorSession::choose(QComboBox *p_pChooser, qint64 p_iId)
{
    const int l_iRow = rowOfId(p_pChooser, p_iId);
    // Without this test, -1 would clear the chooser's selection; now a missing id leaves it as it
    // was.
    if (l_iRow >= 0)
        p_pChooser->setCurrentIndex(l_iRow);
    return l_iRow >= 0;
}
