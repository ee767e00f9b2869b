// The heap store of a variable that is emptied to take a new text at once
// (the place of an API call's result, emptied before every call): kept
// aside for the calling thread, so that the next text made on the thread
// that needs a store of its size takes it instead of a new one.
#pragma once

#include <cstdint>

class BVE_Var;

// What v.InitVoid(id) does; a store on the heap of at most
// kBVE_KeptTextRoom bytes goes aside for the thread (replacing the one kept
// there) instead of being freed.
void BVE_EmptyKeepingRoom(BVE_Var& v, uint32_t id);

// The largest store kept aside.
constexpr uint32_t kBVE_KeptTextRoom = 4096;
