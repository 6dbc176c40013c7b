#pragma once

#include <QString>
#include <QStringList>
#include <cstdio>

// The command line option that sets the PPTP account (PptpAccountStore),
// with the password read from standard input so that it never appears in a
// process list or a shell history:
//
//     TessalClient --set-pptp-account <user>     (password: first line of stdin)
namespace PptpAccount {

inline const QString kSetOption = QStringLiteral("--set-pptp-account");

// True when the program's arguments ask to set the account (the program then
// does only that, before any window exists).
bool requested(const QStringList &p_args);

// Runs the option: reads the password's first line from p_pIn (without echo
// when it is a terminal, after a prompt on p_pErr), stores the account, and
// reports on p_pErr. Answers the program's exit code.
int run(const QStringList &p_args, FILE *p_pIn, FILE *p_pErr);

} // namespace PptpAccount
