// Precompiled for tests that link Qt Network: the classes they use most.
#pragma once
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTcpServer>
#include <QTcpSocket>
