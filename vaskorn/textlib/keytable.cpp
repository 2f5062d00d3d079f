// KeyTable: bindings, parameter blocks, levels and dispatch.
#include "vaskorn/textlib/keytable.h"

#include <cstring>

#include "vaskorn/textlib/def.h"

namespace vaskorn {

// Reads keys and keeps their bindings in a stack of levels, of which only the top one is used.
// KeyTable::ReadKey joins the two: a bound scan code runs its procedure through Dispatch, while
// other keys go back to the caller as key codes.
int ReadKeyCode() {
    char c = def::ReadKey();
    if (c != 0) return static_cast<uint8_t>(c);
    return ExtKey(static_cast<uint8_t>(def::ReadKey()));
}

KeyTable::KeyTable() { levels_.emplace_back(); }

void KeyTable::SetKey(int code, KeyProc proc) {
    // The low byte picks the slot, so code must be the bare scan code: 59 for F1, since 0x3B00
    // would land in slot 0.
    Slot& s = Top()[code & 0xFF];
    s.bound = static_cast<bool>(proc);
    s.proc = std::move(proc);
}

KeyProc KeyTable::GetKey(int code) { return Top()[code & 0xFF].proc; }

bool KeyTable::IsBound(int code) const { return Top()[code & 0xFF].bound; }

void KeyTable::SetParam(int code, const void* data, uint16_t size) {
    // An empty block leaves the earlier one in place.
    if (size == 0) return;
    auto& p = Top()[code & 0xFF].param;
    p.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

uint16_t KeyTable::GetParam(int code, void* data) {
    const auto& p = Top()[code & 0xFF].param;
    // Copies the whole stored block, so data must have room for it.
    if (!p.empty()) std::memcpy(data, p.data(), p.size());
    return static_cast<uint16_t>(p.size());
}

void KeyTable::Push() { levels_.emplace_back(); }

void KeyTable::PushCopy() {
    Level copy = Top();
    levels_.push_back(std::move(copy));
}

void KeyTable::Pop() {
    // The last level stays, because Top needs one.
    if (levels_.size() > 1) levels_.pop_back();
}

void KeyTable::Dispatch(int& key) {
    Slot& s = Top()[key & 0xFF];
    if (!s.bound) return;
    KeyProc proc = s.proc;  // the procedure may rebind its own key
    proc();
    // Zero tells the caller that the key was used up.
    key = 0;
}

int KeyTable::ReadKey() {
    char c = def::ReadKey();
    if (c != 0) return static_cast<uint8_t>(c);
    int scan = static_cast<uint8_t>(def::ReadKey());
    if (IsBound(scan)) {
        Dispatch(scan);
        return 0;
    }
    return ExtKey(scan);
}

}  // namespace vaskorn
