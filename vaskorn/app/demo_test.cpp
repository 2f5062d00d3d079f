// The demo installation's files in the shapes the program needs: the card and search forms with
// their fields in order and fitting their windows, and dictionaries whose headers the printout
// finds and whose sections all have their dictionary.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "vaskorn/app/test_support.h"

namespace vaskorn {
namespace {

std::vector<std::string> DemoLines(const std::string& name) {
    std::string all = test::ReadFile(pc::dos_from_host(SOURCE_DIR "/demo/vaskorn/DAT/" + name));
    EXPECT_NE(all, "<missing>") << name;
    std::vector<std::string> lines;
    for (std::size_t at = 0;;) {
        std::size_t end = all.find("\r\n", at);
        lines.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return lines;
        at = end + 2;
    }
}

// The widths of a template's fields in reading order: "#" and the "_" that follow it.
std::vector<int> FieldWidths(const std::vector<std::string>& lines) {
    std::vector<int> widths;
    for (const std::string& l : lines)
        for (std::size_t at = l.find('#'); at != std::string::npos; at = l.find('#', at + 1)) {
            std::size_t end = l.find_first_not_of('_', at + 1);
            widths.push_back(static_cast<int>((end == std::string::npos ? l.size() : end) - at));
        }
    return widths;
}

TEST(DemoInstallation, FormsHoldTheirFieldsAndFitTheirWindows) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        std::size_t rows;  // the form window's rows inside its frame and shadow
    } cases[] = {
        // name, codes 1-7, city, telephone, address, telex, fax, director (two parts), six
        // lines, number and the two dates: each as long as what the card stores
        {"form01.dat", {60, 5, 5, 5, 5, 5, 5, 5, 3, 20, 60, 20, 20, 40, 20, 60, 60, 60, 60, 60, 60, 8, 8, 8}, 18},
        // business code, city, text, card number, entered from, changed from
        {"form02.dat", {5, 3, 50, 8, 8, 8}, 13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = DemoLines(c.name);
        EXPECT_EQ(FieldWidths(lines), c.widths);
        EXPECT_LE(lines.size(), c.rows);
        for (const std::string& l : lines) EXPECT_LE(l.size(), 68u) << "wider than the window: " << l;
    }
}

bool StartsWithSeparator(const std::string& l) {
    for (std::string_view s : {std::string_view("-"), std::string_view("_"), "─"_cp, "═"_cp})
        if (l.rfind(s, 0) == 0) return true;
    return false;
}

TEST(DemoInstallation, DictionariesHaveTheirHeadersAndEverySectionItsDictionary) {
    std::vector<std::string> names = {"All.doc", "City.DOC"};
    for (const std::string& l : DemoLines("All.doc"))
        if (l.size() > 1 && l[1] >= '0' && l[1] <= '9') names.push_back("Voc" + l.substr(1, 2) + ".DOC");
    ASSERT_GT(names.size(), 2u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<std::string> lines = DemoLines(name);
        // The printout's title: the first non-empty line within five; then a table header
        // starting with a separator within ten.
        std::size_t title = 0;
        while (title < lines.size() && lines[title].empty()) ++title;
        ASSERT_LT(title, 5u);
        EXPECT_FALSE(StartsWithSeparator(lines[title]));
        std::size_t header = title + 1;
        while (header < lines.size() && !StartsWithSeparator(lines[header])) ++header;
        EXPECT_LT(header, 10u);
        // Entries: a blank, the code, then ":"; codes of a section dictionary have three digits.
        int entries = 0;
        for (const std::string& l : lines) {
            if (l.size() < 2 || l[0] != ' ' || l[1] < '0' || l[1] > '9') continue;
            ++entries;
            EXPECT_NE(l.find(':'), std::string::npos) << l;
            if (name.rfind("Voc", 0) == 0) {
                EXPECT_EQ(l.find_first_not_of("0123456789", 1), 4u) << l;
            }
        }
        EXPECT_GT(entries, 0);
    }
}

}  // namespace
}  // namespace vaskorn
