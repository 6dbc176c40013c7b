/*
 * The desktop client's policy is the struct's defaults as they stand; the credentials tool's
 * replaces each of them except the reply size cap.
 */
#include "RestApiPolicy.h"

RestApiPolicy RestApiPolicy::desktopClient()
{
    return RestApiPolicy();
}

RestApiPolicy RestApiPolicy::credentialsTool()
{
    RestApiPolicy l_policy;
    l_policy.boWaitingDialog = false;
    l_policy.boSlashBaseUrl = true;
    l_policy.boLocal8BitCredentials = true;
    l_policy.boPatchAsPut = true;
    l_policy.boStripArrayBrackets = false;
    // The tool bounds its whole download itself (TESSAL_KEYFETCH_TIMEOUT_MS).
    l_policy.iTimeoutMs = 0;
    return l_policy;
}
