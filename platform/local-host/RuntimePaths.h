#pragma once

#include <QString>

// Folders the privileged service keeps for itself.
namespace RuntimePaths {

// The root-only runtime folder (control socket of the service host, openvpn
// management sockets and profiles). /run/tessal unless TESSAL_RUNTIME_DIR is
// set (tests). Created 0700 on first use; empty when it cannot be made safe
// (exists with other owner, or with group/other access that cannot be
// removed).
QString runtimeDir();

// Makes sure p_sPath exists as a folder owned by the current user with mode
// 0700. Returns false when that cannot be ensured.
bool ensurePrivateDir(const QString &p_sPath);

} // namespace RuntimePaths
