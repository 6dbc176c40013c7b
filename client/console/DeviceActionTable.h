#pragma once

#include "BaseObject.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

class ActionObject;
class DeviceObject;
class IMessageBox;
class QByteArray;
class QPushButton;
class QTableWidget;
class RestApiReply;

// The action table of the device editor: one row per action of the edited
// device, at most one row added or edited at a time, each action saved at
// once with its own request. Every answer rebuilds the table from the
// device working copy.
class DeviceActionTable final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY(DeviceActionTable)
public:
    using ReplyHandler = std::function<void(RestApiReply *p_pReply)>;
    // Sends one request; false when it was refused, and then the handler
    // never runs.
    using Send = std::function<bool(int p_iMethod, const QString &p_sPath, const QByteArray *p_pBody,
                                    ReplyHandler p_handler)>;

    // p_device is the editor's working copy; the table reads its actions
    // and keeps them in step with what the backend accepted.
    DeviceActionTable(QTableWidget *p_pTable, QPushButton *p_pAdd, DeviceObject &p_device, Send p_send,
                      std::function<IMessageBox *()> p_messageBox, QObject *p_pParent = nullptr);

    // Headers, sizes and look; once, when the form is built.
    void setUp();
    // The rows of the working copy's actions, none being edited.
    void fill();
    // A row for a stored action, or (null) a new row being edited.
    void createRow(ActionObject *p_pAction);

    void deleteClicked(int p_iRow);
    void editClicked(int p_iRow);
    void cancelClicked(int p_iRow);
    void saveClicked(int p_iRow);

private:
    void createFinished(RestApiReply *p_pReply, ObjectId p_iDeviceId, const QString &p_sName);
    void updateFinished(RestApiReply *p_pReply, const QMap<QString, QString> &p_sent);
    void deleteFinished(RestApiReply *p_pReply, ObjectId p_iDeviceId, ObjectId p_iActionId);

    // The action a row was made for (null for a new row).
    ActionObject *actionOfRow(int p_iRow) const;
    void setRowEditing(int p_iRow, bool p_boEditing);
    // "device/<id>/action", or empty when the device has no usable id.
    QString path() const;

    QTableWidget *m_pTable;
    QPushButton *m_pAdd;
    DeviceObject &m_device;
    Send m_send;
    std::function<IMessageBox *()> m_messageBox;
};
