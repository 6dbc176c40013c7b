#pragma once

#include "ScriptedMessageBox.h"
#include "StoreFixture.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class QComboBox;

// The editors' tests run against the HTTPS backend fixture through the real
// REST client and object store (the list pages' store fixture), with the
// backend's full seed: its users carry permission rules, gateway 11 a
// diagnostic document, device 1001 two actions. Logged in as the
// administrator of organisation 1 (a plain user of organisation 2), with
// VPN 1 current.
class EditorSession
{
public:
    EditorSession();

    // Starts the backend, logs in and loads the store.
    bool start();
    // Back to the seed: the backend is reset, the store reloaded, VPN 1
    // made current and the request log emptied.
    bool reload();
    // Logs in as another account of the seed and reloads.
    bool switchAccount(StoreFixture::Account p_account);

    BackendFixture &backend() { return m_store.backend(); }
    // The requests the backend recorded since the last reload, as
    // "METHOD path" with their JSON bodies.
    struct Request
    {
        QString sLine;
        QJsonObject body;
        int iStatus = 0;
    };
    QList<Request> requests();
    // The recorded lines only ("PUT subnet/104").
    QStringList requestLines();

    // The row of a chooser whose id (Qt::UserRole) reads as p_iId.
    static int rowOfId(QComboBox *p_pChooser, qint64 p_iId);
    // Makes that row current; false when there is none.
    static bool choose(QComboBox *p_pChooser, qint64 p_iId);

    // A fresh editor over a reloaded store, its boxes going to p_boxes.
    template <class E>
    bool prepare(std::unique_ptr<E> &p_pEditor, ScriptedMessageBox &p_boxes)
    {
        p_boxes.clear();
        p_pEditor = std::make_unique<E>();
        p_pEditor->setMessageBox(&p_boxes);
        return reload();
    }
    // Waits for the editor's answers, then drops it.
    template <class E>
    static bool finish(std::unique_ptr<E> &p_pEditor)
    {
        const bool l_boIdle = !p_pEditor || QTest::qWaitFor([&]() { return p_pEditor->pendingRequests() == 0; });
        p_pEditor.reset();
        return l_boIdle;
    }

private:
    QTemporaryDir m_dir;
    StoreFixture m_store;
    StoreFixture::Account m_account = StoreFixture::Account::OrgAdmin;
};
