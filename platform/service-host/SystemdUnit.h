#pragma once

#include <QString>

// Installation as a systemd unit. The unit text is compiled into the program
// with the placeholder @EXEC@ for the absolute path of the executable.
namespace SystemdUnit {

// /etc/systemd/system unless TESSAL_SYSTEMD_UNIT_DIR is set (tests).
QString unitDir();
QString unitFileName(const QString &p_sServiceName);
QString unitPath(const QString &p_sServiceName);

// Builds the unit text from the template.
QString render(const QString &p_sTemplate, const QString &p_sExecutable,
               const QString &p_sDescription, bool p_boAutoStart, const QString &p_sAccount);

// Writes the unit and, when systemd runs, reloads it and enables it for an
// automatic start. An error text on failure, empty on success.
QString install(const QString &p_sServiceName, const QString &p_sUnitText, bool p_boAutoStart);
QString uninstall(const QString &p_sServiceName);
bool isInstalled(const QString &p_sServiceName);

} // namespace SystemdUnit
