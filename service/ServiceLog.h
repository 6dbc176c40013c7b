#pragma once

#include <QString>
#include <QtGlobal>

// Start-up set-up of the shared settings and the service's log files, and the
// message handler every message of the service goes through.
//
// A log line is "[dd/MM/yyyy hh:mm:ss zzz] ", then for debug, critical and
// fatal messages "<file>:<line> ", then a nine-character level tag and the
// trimmed text, its line breaks and other control characters escaped so that
// every message stays one line. Files are "Log_<date>__<time>.txt" in the "logs/" folder
// beside the installation folder, rotated past 102400 bytes, five kept.

enum LogLevel { LogLevelError = 0, LogLevelWarning = 1, LogLevelDebug = 2 };

void loadSettings(const QString &p_sApplicationFolder);
int logLevelFromString(const QString &p_sLevel);
QString logLevelName(int p_iLevel);
void setLogLevel(int p_iLevel);
int logLevel();
void messageHandler(QtMsgType p_eType, const QMessageLogContext &p_context, const QString &p_sText);
void writeLog(const QString &p_sLine);
void openLogFile(const QString &p_sFileName);
void newLogFile();
void removeOldLogs();
void installMessageHandler();

// The logging paths filled in by loadSettings.
QString logRootFolder();
QString logFolder();
QString currentLogFileName();

// Files larger than this start a new file on the next message.
inline constexpr qint64 kLogRotateSize = 102400;
// Files kept in the log folder before a new one is opened.
inline constexpr int kLogFilesKept = 5;
