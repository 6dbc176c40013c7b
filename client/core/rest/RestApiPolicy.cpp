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
    return l_policy;
}
