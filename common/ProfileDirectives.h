#pragma once

#include <QString>
#include <QStringList>

// Names of openvpn profile directives that both the desktop client (building
// a profile from the backend's configuration) and the service (taking one
// from its HTTP API) treat alike.
namespace ProfileDirectives {

// Directives whose certificate or key may be given as the PEM text itself:
// such a value travels as an inline block of the directive's name.
inline bool isInlineCapable(const QString &p_sName)
{
    static const QStringList s_names = {
        QStringLiteral("ca"),          QStringLiteral("cert"),     QStringLiteral("key"),
        QStringLiteral("extra-certs"), QStringLiteral("tls-auth"), QStringLiteral("tls-crypt"),
        QStringLiteral("tls-crypt-v2"),
    };
    return s_names.contains(p_sName);
}

} // namespace ProfileDirectives
