// What the index files of the engine share among themselves: header fields, entry access,
// block I/O and the cache, and key evaluation.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "tavo/engine/ndx.h"

namespace ndx {

inline uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Header fields.
inline uint32_t root(const IndexDesc& x) { return get32(x.header); }
inline uint32_t next_block(const IndexDesc& x) { return get32(x.header + 4); }
inline int key_length(const IndexDesc& x) { return get16(x.header + 12); }
inline int max_keys(const IndexDesc& x) { return get16(x.header + 14); }
inline bool numeric(const IndexDesc& x) { return get16(x.header + 16) != 0; }
inline int group(const IndexDesc& x) { return get16(x.header + 18); }
inline uint16_t change_counter(const IndexDesc& x) { return get16(x.header + 20); }
inline bool unique(const IndexDesc& x) { return get16(x.header + 22) != 0; }
inline void bump_changes(IndexDesc& x) { put16(x.header + 20, change_counter(x) + 1); }

// Node access.
inline int keys(const uint8_t* block) { return get16(block); }
inline uint8_t* entry(uint8_t* block, int group_length, int k) { return block + 4 + k * group_length; }
inline bool is_leaf(const uint8_t* block) { return get32(block + 4) == 0; }

// Writes over the file's header one that no opening accepts (keys per block 0) and syncs it:
// before the table an index orders is replaced, so that a stop before the rebuild never
// leaves an index naming the old records. 0; -1 after reporting 160.
int invalidate_file(int ndx);

// Why a header does not describe an index this engine can use; null when it is sound. The
// next block to allocate lies at most at the end of the file (`file_size` bytes): a larger one
// would make the next split write far beyond it.
const char* header_fault(const uint8_t* header, int64_t file_size);

BlockBuf* block(int b);
// Writes a changed block (error 160 with the index name on a short write). 0 or -1.
int block_write(int ndx, int b);
// Writes every changed cached block of the index and releases them all, with the copies of
// the file's blocks.
int drop_cache(int ndx);
// Forgets the copies of the file's blocks (the file was rewritten or closed).
void image_forget(int ndx);
// Forgets where the kept blocks of a descriptor being released are.
void kept_forget(int ndx);

// Evaluates the key expression of the index on the record buffer of its database into `out`
// (key length bytes; dates become day numbers). 0, or -1 after reporting.
int eval_key(int ndx, uint8_t* out);
// Compiles the key expression from the header text (the compiler reports failures).
int compile_key(int ndx);
// Type letter and length of the key evaluated on a blank record of the index's database.
int key_probe(int ndx, char* type, int* length);
// 1 when the key exists in the index for a record other than `record`; 0; -1.
int key_taken(int ndx, const char* key, int32_t record);

}  // namespace ndx
