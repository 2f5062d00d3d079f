// The built program on a copy of the sample set: the three sample templates made into
// documents from the browse screen (Alt-F3) and printed to a file printer; the template
// editor (Alt-F2) showing a point's value for the order under the browse cursor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "tavo/project/project_testkit.h"

namespace {

TEST(TemplateProgram, TheSampleTemplatesAreMadeAndPrinted) {
    projecttest::DemoCopy demo;
    {
        std::ostringstream script;
        script << "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n";
        // Each template in the chooser's order, then "Да" to print it.
        for (const char* pick : {"", "Down ", "Down Down "})
            script << "keys A-F3\nwait 300\nkeys " << pick << "Enter\nwait 500\nkeys Enter\nwait 1500\n";
        // Time for the printing; at the end the exit check may still see a printer at work:
        // "Прекратить печать" then, and the farewell.
        script << "wait 120000\nkeys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Down Enter\nwait 300\nkeys Enter\n";
        EXPECT_EQ(demo.run(script.str(), "PC_LPT1=file:out.prn"), 0) << demo.report();
    }
    std::vector<std::string> made;
    for (const auto& f : std::filesystem::directory_iterator(demo.host("BASE/DOC")))
        if (f.path().extension() != ".DOC") made.push_back(pc::cp866_to_utf8(projecttest::bytes_of(f.path())));
    ASSERT_EQ(made.size(), 3u);
    std::string printed = pc::cp866_to_utf8(projecttest::bytes_of(demo.host("out.prn")));
    std::string letter, invoice, delivery;
    for (const std::string& d : made) {
        EXPECT_EQ(d.find("■"), std::string::npos) << d;  // every point was replaced
        EXPECT_NE(printed.find(d.substr(0, 40)), std::string::npos) << d;
        if (d.find("Уважаемый клиент!") != std::string::npos) letter = d;
        if (d.find("СЧЕТ N") != std::string::npos) invoice = d;
        if (d.find("ТОВАРНАЯ НАКЛАДНАЯ") != std::string::npos) delivery = d;
    }
    // The order under the cursor, read back by an outside reader: its client, and its
    // product's name and price from the product table, the amount in words.
    std::size_t at = invoice.find("СЧЕТ N  ");
    ASSERT_NE(at, std::string::npos) << invoice;
    int num = std::atoi(invoice.c_str() + at + std::string("СЧЕТ N  ").size());
    std::string py = "import dbfread\n"
                     "o = [r for r in dbfread.DBF('" + demo.host("BASE/CLIENTS.DBF").string() +
                     "', encoding='cp866') if r['NUM'] == " + std::to_string(num) + "][0]\n"
                     "p = [r for r in dbfread.DBF('" + demo.host("BASE/PRODUCTS.DBF").string() +
                     "', encoding='cp866') if r['CODE'] == o['PRODUCT']][0]\n"
                     "print(o['NAME'].rstrip()); print(p['TITLE'].rstrip()); print('%.2f' % p['PRICE']); "
                     "print('%.2f' % o['AMOUNT'])\n";
    projecttest::write_bytes(demo.host("read.py"), py);
    std::string out = pc::testkit::command_output("/usr/bin/python3 " + demo.host("read.py").string());
    std::vector<std::string> v;
    for (std::size_t from = 0, nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
        v.push_back(out.substr(from, nl - from));
    ASSERT_EQ(v.size(), 4u) << out;
    EXPECT_NE(letter.find("Клиенту:  " + v[0]), std::string::npos) << letter;
    EXPECT_NE(invoice.find("Плательщик:  " + v[0]), std::string::npos) << invoice;
    EXPECT_NE(delivery.find("Наименование:     " + v[1]), std::string::npos) << delivery;
    EXPECT_NE(delivery.find("Цена за единицу:  " + v[2]), std::string::npos) << delivery;
    EXPECT_NE(invoice.find("Итого к оплате:  " + v[3]), std::string::npos) << invoice;
    EXPECT_NE(invoice.find("Сумма прописью:  "), std::string::npos) << invoice;
    EXPECT_EQ(invoice.find("Сумма прописью:    "), std::string::npos) << invoice;  // words, not blanks
}

// The cursor on the second order (1300.00), not on the last row the page drew: the point of
// "Итого к оплате" in INVOICE.DOC shows that order's amount beside its marker.
TEST(TemplateProgram, EditorShowsThePointsValueForTheOrderUnderTheCursor) {
    projecttest::DemoCopy demo;
    std::string script = "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n"
                         "expect 4 4 Николаева Марина\nkeys Down\nwait 100\nkeys A-F2\nwait 500\nkeys Down Enter\n"
                         "wait 500\nexpect 18 3 Итого к оплате: ■\n";
    for (int i = 0; i < 14; ++i) script += "keys Down\n";  // to the line of the total
    for (int i = 0; i < 15; ++i) script += "keys Right\n";  // to its marker
    script += "wait 100\nexpect 18 19 ■1300.00 \nkeys Esc\nwait 300\nkeys Esc\nwait 500\n"
              "keys Up Enter\nwait 300\nkeys Down Enter\nwait 300\nkeys Enter\n";
    EXPECT_EQ(demo.run(script), 0) << demo.report();
}

}  // namespace
