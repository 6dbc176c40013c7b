#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

// The account the connections page dials PPTP links with. It lives in the
// user settings, the password sealed for the user (ConnectionManager keeps
// the keys); no page has a field for it. It is set from the command line,
// with the password read from standard input so that it never appears in a
// process list or a shell history:
//
//     TessalClient --set-pptp-account <user>     (password: first line of stdin)
namespace PptpAccount {

inline const QString kSetOption = QStringLiteral("--set-pptp-account");

// The account is complete: a user and a password that opens.
bool isSet();

// Checks and stores the account; false (with the reason) when a value is
// empty, holds a blank, "%" or a line break (the service's protocol cannot
// carry those), or the settings cannot be written.
bool store(const QString &p_sUser, const QString &p_sPassword, QString *p_pWhy = nullptr);

// True when the program's arguments ask to set the account (the program then
// does only that, before any window exists).
bool requested(const QStringList &p_args);

// Runs the option: reads the password's first line from p_pIn (without echo
// when it is a terminal, after a prompt on p_pErr), stores the account, and
// reports on p_pErr. Answers the program's exit code.
int run(const QStringList &p_args, FILE *p_pIn, FILE *p_pErr);

} // namespace PptpAccount
