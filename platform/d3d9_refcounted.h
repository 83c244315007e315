// The reference counting shared by the COM-style objects of the Direct3D 9 and D3DX stand-ins.
// Implements: QueryInterface answering E_NOINTERFACE, AddRef and Release over one count that
//   starts at 1, and the reporting of calls on an object whose last reference is gone.
// Leaves out: what happens at the last Release (lastReleased, deletion by default) and what a
//   late call reports (staleCall, nothing by default): each class says.
#pragma once

#include "platform/d3d9.h"

namespace d3d9gl {

template <class Iface>
class RefCounted : public Iface {
public:
    RefCounted() = default;
    RefCounted(const RefCounted&) = delete;
    RefCounted& operator=(const RefCounted&) = delete;

    HRESULT QueryInterface(REFIID, void** ppvObj) override {
        if (ppvObj) *ppvObj = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override {
        if (released_) {
            staleCall("AddRef");
            return 0;
        }
        return ++refs_;
    }
    ULONG Release() override {
        if (released_) {
            staleCall("Release");
            return 0;
        }
        const ULONG left = --refs_;
        if (left == 0) {
            released_ = true;
            lastReleased();
        }
        return left;
    }

protected:
    virtual ~RefCounted() = default;
    // The last reference has gone.
    virtual void lastReleased() { delete this; }
    // AddRef or Release reached an object already released (one kept alive for this report).
    virtual void staleCall(const char*) {}

    ULONG refs_ = 1;
    bool released_ = false;
};

}  // namespace d3d9gl
