// The floor of a table scan: a plain C loop that reads a DBF file in 64 KiB blocks and sums one
// numeric field by adding up its digits in place (no conversion call, no copy), as fast as a
// program can read and sum the column; with a second field and a text, only over the records
// whose field holds that text (blank-padded). tavodb's `sum` is measured against it.
//
//   scan_floor FILE.DBF FIELD [FIELD2 TEXT]     prints the sum with the field's decimals
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: scan_floor FILE.DBF FIELD [FIELD2 TEXT]\n");
        return 2;
    }
    int fd = open(argv[1], O_RDONLY);
    unsigned char head[32];
    if (fd < 0 || read(fd, head, 32) != 32) return 2;
    int header = head[8] | head[9] << 8;
    std::vector<unsigned char> fields(header - 32);
    if (read(fd, fields.data(), fields.size()) != static_cast<ssize_t>(fields.size())) return 2;
    int reclen = 1, at = -1, width = 0, decimals = 0, where = -1, where_width = 0;
    for (std::size_t f = 0; f + 32 <= fields.size() && fields[f] != 0x0D; f += 32) {
        int len = fields[f + 11] == 'C' ? fields[f + 16] | fields[f + 17] << 8 : fields[f + 16];
        if (std::strncmp(reinterpret_cast<char*>(&fields[f]), argv[2], 11) == 0)
            at = reclen, width = len, decimals = fields[f + 17];
        if (argc == 5 && std::strncmp(reinterpret_cast<char*>(&fields[f]), argv[3], 11) == 0)
            where = reclen, where_width = len;
        reclen += len;
    }
    if (at < 0 || (argc == 5 && where < 0)) return 2;
    std::vector<unsigned char> wanted(where_width, ' ');
    if (argc == 5) std::memcpy(wanted.data(), argv[4], std::min<std::size_t>(std::strlen(argv[4]), where_width));
    static unsigned char buf[1 << 16];
    int64_t total = 0;  // in units of the last decimal
    std::size_t have = 0;
    ssize_t n;
    while ((n = read(fd, buf + have, sizeof buf - have)) > 0) {
        have += n;
        std::size_t i = 0;
        for (; i + reclen <= have; i += reclen) {
            if (where >= 0 && std::memcmp(buf + i + where, wanted.data(), where_width) != 0) continue;
            const unsigned char* p = buf + i + at;
            int64_t v = 0;
            bool minus = false;
            for (int k = 0; k < width; ++k) {
                unsigned char c = p[k];
                if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
                else if (c == '-') minus = true;
            }
            total += minus ? -v : v;
        }
        std::memmove(buf, buf + i, have - i);
        have -= i;
    }
    close(fd);
    double scale = 1;
    for (int k = 0; k < decimals; ++k) scale *= 10;
    std::printf("%.*f\n", decimals, static_cast<double>(total) / scale);
    return 0;
}
