// DOS services of the engine: the waiting key, free memory, drives, and the alarm tune.
#include "tavo/engine/dosserv.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace {

struct Tone {
    long ms;
    std::string hz;
};

std::vector<Tone> tones() {
    std::vector<Tone> out;
    std::istringstream in(pc::headless_tones());
    for (Tone t; in >> t.ms >> t.hz;) out.push_back(t);
    return out;
}

// Waits (polling, as an idle loop does) until the scripted key arrives.
int poll_for_key() {
    for (int i = 0; i < 20; ++i)
        if (int k = key_pressed()) return k;
    return 0;
}

TEST(DosServices, KeyPressedLeavesTheKeyWaiting) {
    pc::machine_start_headless("keys F1\n");
    EXPECT_EQ(poll_for_key(), 0x3B00);
    EXPECT_EQ(key_pressed(), 0x3B00);
    EXPECT_EQ(pc::kbd_read(), 0x3B00);
    EXPECT_EQ(key_pressed(), 0);
}

TEST(DosServices, MemoryDrivesAndHandles) {
    pc::machine_start_headless("");
    EXPECT_GT(dos_free_paragraphs(), 0x3000);  // the start-up then takes the large capacities
    EXPECT_EQ(bios_drive_count(0x80), pc::bios_drive_count(0x80));
    EXPECT_EQ(handles_extend(), 20);
}

TEST(DosServices, AlarmTunePlaysUntilAKeyIsWaiting) {
    const std::vector<std::string> tune = {"568", "426", "379", "758", "426", "716", "426"};
    const std::string firsts[] = {"284", "319", "379"};
    pc::machine_start_headless("wait 5000\nkeys Esc\n");
    alarm_melody();
    std::vector<Tone> t = tones();
    ASSERT_GE(t.size(), 18u);  // more than two passes, then off
    EXPECT_EQ(t.back().hz, "off");
    int passes = 0;
    for (std::size_t i = 0; i + 1 < t.size(); ++i) {
        if (i % 8 == 0)
            EXPECT_EQ(t[i].hz, firsts[passes++ % 3]) << i;
        else
            EXPECT_EQ(t[i].hz, tune[i % 8 - 1]) << i;
        EXPECT_GE(t[i + 1].ms - t[i].ms, 200) << i;  // each tone sounds 200 ms
    }
    EXPECT_EQ(pc::kbd_read(), 0x011B);  // the key is left for the caller

    // The next call goes on with the next first tone.
    pc::machine_start_headless("keys Esc\n");
    alarm_melody();
    t = tones();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[0].hz, firsts[passes % 3]);
    EXPECT_EQ(t.back().hz, "off");
}

}  // namespace
