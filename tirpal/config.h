// TIRO's configuration file as TIRPAL sees it: the display mode and the colours of the 16
// screen areas, held among TIRO's own lines, which TIRPAL keeps byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tirpal {

constexpr int kAreaCount = 16;

// The part of the file TIRPAL edits.
struct Colours {
    int mode = 0;  // 0 bright backgrounds, 1 blinking, any other digit left to TIRO
    std::array<uint8_t, kAreaCount> fg{};
    std::array<uint8_t, kAreaCount> bg{};
    bool operator==(const Colours&) const = default;
};

// The file as read: its lines with their own line ends, and whatever follows an end-of-file
// mark (1Ah), kept as it stands.
struct ConfigFile {
    struct Line {
        std::string text;  // without the line end
        std::string end;   // "\r\n", "\n", "\r", or "" for a last line without one
    };
    std::vector<Line> lines;
    std::string tail;
};

ConfigFile parse_config(std::string_view bytes);
std::string config_bytes(const ConfigFile& file);

// The mode and colours the file holds; a field that does not hold a number in range reads as 0.
Colours config_colours(const ConfigFile& file);
// Puts the mode and colours into their characters of the lines the file has.
void set_config_colours(ConfigFile& file, const Colours& colours);

// Reads the whole file (DOS path). Returns 0, or minus the DOS error.
int read_config(std::string_view path, ConfigFile* file);
// Replaces the file with `file`'s bytes so that a failure at any step leaves the old file as it
// was. Returns 0, or minus the DOS error of the step that failed.
int write_config(std::string_view path, const ConfigFile& file);

}  // namespace tirpal
