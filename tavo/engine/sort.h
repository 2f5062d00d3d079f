// The external sort of an index build: items of a key and a 4-byte record number, sorted in
// a buffer, written as sorted runs to a temporary file when there are more items than the
// buffer holds, and merged.
//
// Order: by key (character keys byte by byte, numeric keys, 8-byte doubles, by value), equal
// keys in the order they came: items are added in ascending record number, so equal keys come
// out by record number, as the index keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KeySort {
public:
    // `buffer_items`: items the sort buffer holds (at least 1).
    KeySort(int key_length, bool numeric, std::size_t buffer_items);
    ~KeySort();
    KeySort(const KeySort&) = delete;
    KeySort& operator=(const KeySort&) = delete;

    // Adds one item (key, then the record number); a full buffer becomes a run first.
    // 0, or -1 after reporting.
    int add(const uint8_t* key, uint32_t record);
    // Ends the input. 0, or -1 after reporting.
    int finish();
    // The next item in order, null at the end or after a reported failure (see failed()).
    const uint8_t* next();
    bool failed() const { return failed_; }
    // Deletes the temporary file. 0, or -1 after reporting error 180.
    int close();

    int runs() const { return static_cast<int>(runs_.size()); }
    const std::string& temp_name() const { return temp_name_; }

private:
    struct Run {
        int64_t offset;    // first item in the temporary file
        int64_t count;     // items in the run
        int64_t taken;     // items read into the slice so far
        std::size_t slice; // first item of its slice in the buffer
        std::size_t have, at;  // items in the slice and the next one
    };
    void sort_buffer();
    int spill();
    int refill(int run);
    bool before(int a, int b) const;  // merge order of the current items of two runs
    const uint8_t* item(std::size_t i) const { return buffer_.data() + i * item_size_; }

    int key_length_, item_size_;
    bool numeric_;
    std::size_t capacity_, filled_ = 0;
    std::vector<uint8_t> buffer_;
    std::vector<uint32_t> order_;  // sorted order of the buffer
    std::size_t emitted_ = 0;
    std::vector<Run> runs_;
    std::vector<int> heap_;
    std::vector<uint8_t> current_;  // the item next() gave, kept while its slice refills
    int handle_ = -1;
    std::string temp_name_;
    bool merging_ = false, failed_ = false;
};

// Creates the temporary work file in the current directory under the first free name made
// from "TVXXXXXX" (TVAA.AAA, TVAA.AAB, ...), created exclusively so two builds never share a
// name. Returns the handle and sets `name`, or -1 after reporting.
int sort_temp_create(std::string* name);
