#pragma once

// Method code of a backend request.
enum RestMethod : int {
    RestGet = 0,
    RestPost = 1,   // JSON body
    RestPut = 2,    // JSON body
    RestDelete = 3,
    RestPatch = 4,  // JSON body, custom verb
};

inline bool isValidRestMethod(int p_iMethod)
{
    return p_iMethod >= RestGet && p_iMethod <= RestPatch;
}
