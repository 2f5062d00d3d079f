// KeyTable: 256 key slots, indexed by the code that follows the zero byte of an extended key
// (59 = F1 .. 68 = F10), each with a procedure, a bound flag and a parameter block. Levels can
// be pushed and popped; every operation acts on the top level. Every view object descends
// from it and keeps its nine virtual operations first.
//
// Key codes of this library (`ReadKeyCode`, `KeyTable::ReadKey`, menus): an ordinary key is its
// character (1-255); an extended key is its scan code x 256 (F1 = 0x3B00, <- = 0x4B00): the
// names of platform/keys.h (pc::key::ascii::Esc, pc::key::F(1), pc::key::Left).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/keys.h"

namespace vaskorn {

using KeyProc = std::function<void()>;

// Reads one key through DEF as a key code.
int ReadKeyCode();
constexpr int ExtKey(int scan) { return scan << 8; }

class KeyTable {
public:
    KeyTable();
    virtual ~KeyTable() = default;

    virtual void SetKey(int code, KeyProc proc);                      // 0
    virtual KeyProc GetKey(int code);                                 // 1
    virtual void SetParam(int code, const void* data, uint16_t size);  // 2
    virtual uint16_t GetParam(int code, void* data);                  // 3: bytes copied
    virtual void Push();                                              // 4
    virtual void PushCopy();                                          // 5
    virtual void Pop();                                               // 6
    virtual void Dispatch(int& key);                                  // 7: key = scan code
    virtual int ReadKey();                                            // 8

    bool IsBound(int code) const;
    int Levels() const { return static_cast<int>(levels_.size()); }

private:
    struct Slot {
        KeyProc proc;
        bool bound = false;
        std::vector<uint8_t> param;
    };
    using Level = std::array<Slot, 256>;
    Level& Top() { return levels_.back(); }
    const Level& Top() const { return levels_.back(); }
    std::vector<Level> levels_;
};

}  // namespace vaskorn
