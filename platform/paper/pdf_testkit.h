// Test kit of PDFs read back by poppler: the text of each page as `pdftotext -layout` lays it
// out on the printer's grid, and the facts `pdfinfo` gives. Only tests include it.
#pragma once

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/paper/escp.h"
#include "platform/testkit.h"

namespace paper::testkit {

// What `pdfinfo` says of `key` ("Pages", "Page size"), or all it said when it has no such line.
inline std::string pdf_info(const std::string& pdf, const std::string& key) {
    std::string out = pc::testkit::command_output("pdfinfo " + pc::testkit::shell_quote(pdf) + " 2>&1");
    size_t at = out.find("\n" + key + ":");
    if (at == std::string::npos) return out;
    size_t from = out.find_first_not_of(' ', at + key.size() + 2);
    return out.substr(from, out.find('\n', from) - from);
}

// Text split into pages at form feeds and into lines at line feeds (CR dropped), each line
// without trailing blanks; blank lines are left out and so is the indent all lines share, so
// that a printout and its PDF read back compare as pages of lines.
inline std::vector<std::vector<std::string>> text_pages(const std::string& text) {
    std::vector<std::vector<std::string>> pages(1);
    for (std::string line : pc::testkit::lines_of(text)) {
        std::erase(line, '\r');
        for (size_t ff; (ff = line.find('\f')) != std::string::npos;) {
            if (!line.substr(0, ff).empty()) pages.back().push_back(line.substr(0, ff));
            pages.emplace_back();
            line.erase(0, ff + 1);
        }
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) pages.back().push_back(line);
    }
    if (pages.back().empty()) pages.pop_back();  // the form feed after the last page
    size_t indent = std::string::npos;
    for (const auto& p : pages)
        for (const auto& l : p) indent = std::min(indent, l.find_first_not_of(' '));
    for (auto& p : pages)
        for (auto& l : p) l.erase(0, indent);
    return pages;
}

// A printout's CP866 bytes as text_pages reads them: letters in UTF-8, control codes kept.
inline std::vector<std::vector<std::string>> printout_pages(std::string_view cp866) {
    std::string utf8;
    for (char c : cp866)
        utf8 += static_cast<unsigned char>(c) < 0x20 ? std::string(1, c) : pc::cp866_to_utf8(std::string_view(&c, 1));
    return text_pages(utf8);
}

// The text of the PDF's pages (UTF-8) as text_pages gives them, laid out by `pdftotext -layout`
// on a grid of `pitch` points (the characters' width: 7.2 pica, 4.2 condensed) from the
// carriage's left edge, so that columns read back exactly.
inline std::vector<std::vector<std::string>> pdf_pages(const std::string& pdf, double pitch, SheetSize sheet = kA4) {
    std::string crop = " -x " + std::to_string(static_cast<int>(carriage_left(sheet))) + " -y 0 -W 2000 -H 2000 ";
    return text_pages(pc::testkit::command_output("pdftotext -layout -fixed " + std::to_string(pitch) + crop +
                                                  pc::testkit::shell_quote(pdf) + " - 2>&1"));
}

}  // namespace paper::testkit
