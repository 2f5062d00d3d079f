// The built program on a copy of the sample set: the three sample templates made into
// documents from the browse screen (Alt-F3) and printed to a file printer.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/cp866.h"
#include "tavo/project/project_testkit.h"

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(TemplateProgram, TheSampleTemplatesAreMadeAndPrinted) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("tavo-templates-" + std::to_string(rd()));
    projecttest::copy_tree(fs::path(SOURCE_DIR) / "demo" / "tavo", dir);
    {
        std::ofstream script(dir / "script.txt");
        script << "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n";
        // Each template in the chooser's order, then "Да" to print it.
        for (const char* pick : {"", "Down ", "Down Down "})
            script << "keys A-F3\nwait 300\nkeys " << pick << "Enter\nwait 500\nkeys Enter\nwait 1500\n";
        // Time for the printing; at the end the exit check may still see a printer at work:
        // "Прекратить печать" then, and the farewell.
        script << "wait 120000\nkeys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Down Enter\nwait 300\nkeys Enter\n";
    }
    std::string cmd = "cd " + dir.string() + " && PC_LPT1=file:out.prn PC_SCRIPT=script.txt PC_DUMP=dump.txt " +
                      BIN_DIR + "/tavo > out.txt 2>&1; echo $?";
    std::string status = run(cmd);
    EXPECT_EQ(status, "0\n") << projecttest::bytes_of(dir / "dump.txt") << projecttest::bytes_of(dir / "out.txt");
    std::vector<std::string> made;
    for (const auto& f : fs::directory_iterator(dir / "BASE" / "DOC"))
        if (f.path().extension() != ".DOC") made.push_back(pc::cp866_to_utf8(projecttest::bytes_of(f.path())));
    ASSERT_EQ(made.size(), 3u);
    std::string printed = pc::cp866_to_utf8(projecttest::bytes_of(dir / "out.prn"));
    bool letter = false, invoice = false, delivery = false;
    for (const std::string& d : made) {
        EXPECT_EQ(d.find("■"), std::string::npos) << d;  // every point was replaced
        EXPECT_NE(printed.find(d.substr(0, 40)), std::string::npos) << d;
        // The record under the cursor at the start: order 262 of Егоров, 9 packs of paper
        // (the product and its price from PRODUCTS, the city from CITIES) for 3501.00.
        letter |= d.find("Клиенту:  Егоров Виктор Владимирович") != std::string::npos &&
                  d.find("г.  Нижний Новгород") != std::string::npos;
        invoice |= d.find("СЧЕТ N  262") != std::string::npos &&
                   d.find("Сумма прописью:  Три тысячи пятьсот один") != std::string::npos;
        delivery |= d.find("Наименование:     Бумага офисная А4, пачка") != std::string::npos &&
                    d.find("Цена за единицу:  389.00") != std::string::npos && d.find("Сумма:            3501.00") != std::string::npos;
    }
    EXPECT_TRUE(letter && invoice && delivery);
    fs::remove_all(dir);
}

}  // namespace
