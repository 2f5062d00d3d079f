// The external sort of index builds: buffer, runs in a temporary file, merge.
#include "tavo/engine/sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/error.h"

namespace {

constexpr std::string_view kWorkFile = "Временный рабочий файл"_cp;

// Packs up to 8 bytes with the first one highest, so comparing two numbers orders them as
// comparing the bytes would. Shorter input is filled with zeros: "AB" becomes 0x4142000000000000.
uint64_t prefix_of(const uint8_t* p, int size) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | (i < size ? p[i] : 0);
    return v;
}

double value_of(const uint8_t* p) {
    double v;
    // Items are packed without padding, so a key may lie at an address unsuited to a double;
    // copying avoids a misaligned read.
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

int sort_temp_create(std::string* name) {
    // TVXXXXXX with its last six characters replaced by two letters, a point and three
    // letters, the last letter changing fastest.
    char n[9] = "TVAA.AAA";
    for (long i = 0; i < 26L * 26 * 26 * 26 * 26; ++i) {
        long v = i;
        // Writes `i` in base 26 with the last letter as the lowest digit, passing over the point
        // at position 4. Step 1 gives TVAA.AAB and step 26 gives TVAA.ABA.
        for (int pos : {7, 6, 5, 3, 2}) {
            n[pos] = static_cast<char>('A' + v % 26);
            v /= 26;
        }
        int h = pc::dos_create_new(n);
        if (h >= 0) {
            *name = n;
            return h;
        }
        // Only a name that is taken sends the search on; any other refusal (a directory
        // that cannot be written) would refuse every name.
        bool taken = h == -pc::kErrFileExists || (h == -pc::kErrAccessDenied && pc::dos_get_attributes(n) >= 0);
        if (!taken) break;
    }
    engine_error(100, {n, kWorkFile});
    return -1;
}

KeySort::KeySort(int key_length, bool numeric, std::size_t buffer_items)
    : key_length_(key_length), item_size_(key_length + 4), numeric_(numeric),
      capacity_(std::max<std::size_t>(buffer_items, 1)) {
    buffer_.resize(capacity_ * item_size_);
}

// Cleans up when a build ends without close(). After close() the handle is -1 and nothing is done
// here.
KeySort::~KeySort() {
    if (handle_ >= 0) {
        pc::dos_close(handle_);
        pc::dos_delete(temp_name_);
    }
}

// Sorts item numbers into `order_` and leaves the items themselves in place.
void KeySort::sort_buffer() {
    order_.resize(filled_);
    if (numeric_) {
        std::vector<std::pair<double, uint32_t>> v(filled_);
        for (std::size_t i = 0; i < filled_; ++i) {
            // NaN compares false with everything, which would break the ordering std::sort
            // requires, so it is ranked as infinity. before() must treat it the same way, or the
            // runs would not merge in order.
            double d = value_of(item(i));
            v[i] = {std::isnan(d) ? HUGE_VAL : d, static_cast<uint32_t>(i)};
        }
        // Pairs with equal values are compared by item number, which keeps equal keys in the order
        // they came.
        std::sort(v.begin(), v.end());
        for (std::size_t i = 0; i < filled_; ++i) order_[i] = v[i].second;
        return;
    }
    // The first 16 key bytes as two numbers decide most comparisons without touching the
    // items; equal keys keep the order they came in.
    struct Entry {
        uint64_t high, low;
        uint32_t index;
    };
    std::vector<Entry> v(filled_);
    for (std::size_t i = 0; i < filled_; ++i) {
        const uint8_t* p = item(i);
        v[i] = {prefix_of(p, key_length_), key_length_ > 8 ? prefix_of(p + 8, key_length_ - 8) : 0,
                static_cast<uint32_t>(i)};
    }
    // A 20-byte key leaves 4 bytes for memcmp after the two prefixes. For keys of 16 bytes or
    // fewer the prefixes already decide.
    const int rest = key_length_ - 16;
    std::sort(v.begin(), v.end(), [&](const Entry& a, const Entry& b) {
        if (a.high != b.high) return a.high < b.high;
        if (a.low != b.low) return a.low < b.low;
        int c = rest > 0 ? std::memcmp(item(a.index) + 16, item(b.index) + 16, rest) : 0;
        return c != 0 ? c < 0 : a.index < b.index;
    });
    for (std::size_t i = 0; i < filled_; ++i) order_[i] = v[i].index;
}

int KeySort::spill() {
    // The file is created at the first spill, so a sort that fits in the buffer never touches the
    // disk.
    if (handle_ < 0 && (handle_ = sort_temp_create(&temp_name_)) < 0) return failed_ = true, -1;
    sort_buffer();
    // Runs lie one after another. With 14-byte items and a first run of 1,000, the second run
    // starts at 14,000.
    int64_t offset = runs_.empty() ? 0 : runs_.back().offset + runs_.back().count * item_size_;
    // The run goes out in large writes; any failure is a short write of the work file.
    std::vector<uint8_t> out;
    out.reserve(std::min<std::size_t>(filled_, 1 << 16) * item_size_);
    bool ok = pc::dos_seek(handle_, offset, 0) == offset;
    for (std::size_t i = 0; ok && i < filled_; ++i) {
        out.insert(out.end(), item(order_[i]), item(order_[i]) + item_size_);
        // Writes once at least 1 MiB has gathered, and at the last item whatever is left.
        if (out.size() >= (1u << 20) || i + 1 == filled_) {
            int n = static_cast<int>(out.size());
            ok = pc::dos_write(handle_, out.data(), n) == n;
            out.clear();
        }
    }
    if (!ok) {
        engine_error(160, {temp_name_, kWorkFile});
        return failed_ = true, -1;
    }
    runs_.push_back(Run{offset, static_cast<int64_t>(filled_), 0, 0, 0, 0});
    filled_ = 0;
    return 0;
}

int KeySort::add(const uint8_t* key, uint32_t record) {
    // A full buffer is spilled only when a further item arrives, so exactly `capacity_` items
    // still sort in memory.
    if (filled_ == capacity_ && spill() != 0) return -1;
    uint8_t* p = buffer_.data() + filled_ * item_size_;
    std::memcpy(p, key, key_length_);
    // The record number is stored lowest byte first, directly behind the key.
    for (int i = 0; i < 4; ++i) p[key_length_ + i] = static_cast<uint8_t>(record >> (8 * i));
    ++filled_;
    return 0;
}

// Loads the next part of a run into its slice. With a capacity of 10 and 3 runs a slice holds 3
// items, so a run of 10 is read as 3, 3, 3 and 1. A finished run is left with `have` and `at` both
// 0, which next() takes as its end.
int KeySort::refill(int r) {
    Run& run = runs_[r];
    std::size_t slice = capacity_ / runs_.size();
    std::size_t want = static_cast<std::size_t>(std::min<int64_t>(slice, run.count - run.taken));
    run.have = run.at = 0;
    if (want == 0) return 0;
    int64_t at = run.offset + run.taken * item_size_;
    int bytes = static_cast<int>(want * item_size_);
    if (pc::dos_seek(handle_, at, 0) != at ||
        pc::dos_read(handle_, buffer_.data() + run.slice * item_size_, bytes) != bytes) {
        engine_error(140, {temp_name_, kWorkFile});
        failed_ = true;
        return -1;
    }
    run.have = want;
    run.taken += static_cast<int64_t>(want);
    return 0;
}

// On equal keys the lower run number wins. Runs are written in input order, so this keeps equal
// keys in the order they were added across runs too.
bool KeySort::before(int a, int b) const {
    const uint8_t* x = item(runs_[a].slice + runs_[a].at);
    const uint8_t* y = item(runs_[b].slice + runs_[b].at);
    if (numeric_) {
        double u = value_of(x), v = value_of(y);
        if (std::isnan(u)) u = HUGE_VAL;
        if (std::isnan(v)) v = HUGE_VAL;
        return u < v || (u == v && a < b);
    }
    int c = std::memcmp(x, y, key_length_);
    return c < 0 || (c == 0 && a < b);
}

int KeySort::finish() {
    if (runs_.empty()) {
        sort_buffer();
        return 0;
    }
    // The last partial buffer must become a run as well, because the merge reuses the buffer for
    // its slices.
    if (filled_ > 0 && spill() != 0) return -1;
    // Each run gets an equal slice of the buffer, refilled from the file; with more runs
    // than items the buffer grows so that every slice holds at least one.
    std::size_t r = runs_.size();
    if (capacity_ < r) {
        capacity_ = r;
        buffer_.resize(capacity_ * item_size_);
    }
    merging_ = true;
    std::size_t slice = capacity_ / r;
    // The standard heap functions keep the greatest element on top; with the comparison reversed,
    // that is the run whose current item comes first.
    auto later = [this](int a, int b) { return before(b, a); };
    for (std::size_t i = 0; i < r; ++i) {
        runs_[i].slice = i * slice;
        if (refill(static_cast<int>(i)) != 0) return -1;
        if (runs_[i].have) {
            heap_.push_back(static_cast<int>(i));
            std::push_heap(heap_.begin(), heap_.end(), later);
        }
    }
    return 0;
}

// Call only after finish(). During a merge the returned pointer is good until the next call, which
// reuses `current_`.
const uint8_t* KeySort::next() {
    if (failed_) return nullptr;
    if (!merging_) return emitted_ < filled_ ? item(order_[emitted_++]) : nullptr;
    if (heap_.empty()) return nullptr;
    auto later = [this](int a, int b) { return before(b, a); };
    std::pop_heap(heap_.begin(), heap_.end(), later);
    int r = heap_.back();
    heap_.pop_back();
    Run& run = runs_[r];
    // The item is copied out before the refill below, which may overwrite its place in the slice.
    current_.assign(item(run.slice + run.at), item(run.slice + run.at) + item_size_);
    if (++run.at == run.have && refill(r) != 0) return nullptr;
    // A run with nothing left is not put back, so an empty heap means the end of all input.
    if (run.at < run.have) {
        heap_.push_back(r);
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    return current_.data();
}

// Call it after the last next(), since a merge still reads from the file. Without a spill there is
// no file and it returns 0.
int KeySort::close() {
    if (handle_ < 0) return 0;
    pc::dos_close(handle_);
    handle_ = -1;
    if (pc::dos_delete(temp_name_) < 0) {
        engine_error(180, {kWorkFile, temp_name_});
        return -1;
    }
    return 0;
}
