#pragma once

// Reads every object of the object store the way pages and the map do, so
// that a malformed load shows up where its objects are used.
void walkStore();
