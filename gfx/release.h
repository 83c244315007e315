// Letting go of a Direct3D object held through a raw pointer.
#pragma once

// Releases the object `held` points at, if any, and forgets it.
template <class T>
void releaseHeld(T*& held) {
    if (held) {
        held->Release();
        held = nullptr;
    }
}
