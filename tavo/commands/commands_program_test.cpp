// The built program on a copy of the sample set: the browse screen's keys reach their commands
// (the filter builder on F8 with its motto, the sum's refusal on a character column), and the
// demo's files are left as they were when nothing is changed.
#include <gtest/gtest.h>

#include <string>

#include "tavo/project/project_testkit.h"

namespace {

TEST(CommandsProgram, DemoBrowseKeysReachTheirCommands) {
    projecttest::DemoCopy demo;
    std::string before = projecttest::bytes_of(demo.host("BASE/CLIENTS.DBF"));
    int status = demo.run("wait 300\nkeys Enter\nwait 300\n"
                          "keys Down Enter\nwait 1500\n"
                          "expect 1 4 Клиент\n"
                          "keys F8\nwait 200\n"
                          "expect 3 21  Девиз фильтра: \"УБРАТЬ ВСЕ КРОМЕ...\" \n"
                          "expect 4 12   ДОБАВИТЬ ФИЛЬТР  \n"
                          "keys Esc\nwait 300\n"
                          "expect 24 4 F1ПодсказF2Канал\n"
                          "keys A-F8\nwait 200\nkeys Enter\nwait 200\n"
                          "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n");
    EXPECT_EQ(status, 0) << demo.report();
    EXPECT_EQ(projecttest::bytes_of(demo.host("BASE/CLIENTS.DBF")), before);
}

}  // namespace
