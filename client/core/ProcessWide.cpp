/*
 * Calls the four instance() functions in turn and drops the pointers; an object already made stays
 * as it is.
 */
#include "ProcessWide.h"

#include "DataManager.h"
#include "PasswordStore.h"
#include "RestApiManager.h"
#include "VpnTcpClient.h"

namespace ProcessWide {

void create()
{
    DataManager::instance();
    PasswordStore::instance();
    RestApiManager::instance();
    VpnTcpClient::instance();
}

} // namespace ProcessWide
