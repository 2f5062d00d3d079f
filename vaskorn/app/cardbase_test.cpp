// The card base files byte for byte: the card record layout, the counter, appending and
// rewriting cards, scanning, and the selection file.
#include "vaskorn/app/cardbase.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>

#include "platform/cp866.h"
#include "vaskorn/app/state.h"
#include "vaskorn/app/test_support.h"
#include "vaskorn/textlib/def.h"

namespace vaskorn {
namespace {

class CardBase : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        def::InitDef();
        inst_ = std::make_unique<test::Installation>();
        pc::dos_mkdir(inst_->path("BASE"));
        HomeDir = inst_->dos() + "\\";
        ASSERT_EQ(pc::dos_chdir(inst_->dos()), 0);
    }
    std::unique_ptr<test::Installation> inst_;
};

uint32_t Int32At(const std::string& s, int off) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(s[off + i])) << (8 * i);
    return v;
}

// The message box announces itself with falling tones from 892 Hz.
bool MessageShownSince(std::size_t tonesBefore) {
    return pc::headless_tones().find(" 892\n", tonesBefore) != std::string::npos;
}

// A length-prefixed string at `off`.
std::string StringAt(const std::string& s, int off) { return s.substr(off + 1, static_cast<uint8_t>(s[off])); }

CardRecord SampleCard(int32_t number) {
    CardRecord c;
    c.number = number;
    c.entered = 15031992;
    c.changed = 20122026;
    c.name = std::string("Завод \"Прибор\""_cp);
    c.codes = {1001, 3005, 65535, 0, 0, 0, 0};
    c.city = 7;
    c.phone = "123-45-67";
    c.address = std::string("ул. Ленина, 1"_cp);
    c.telex = "412345";
    c.fax = "765-43-21";
    for (int i = 0; i < 6; ++i) c.lines[i] = "line " + std::to_string(i + 1);
    c.director = std::string("Иванов И.И."_cp);
    c.director2 = std::string("директор"_cp);
    return c;
}

TEST(CardRecordLayout, FieldsSitAtTheirOffsetsAndComeBack) {
    CardRecord c = SampleCard(12);
    c.lines[5] = std::string(70, 'x');  // longer than its field: cut to 60
    std::string b = PackCard(c);
    ASSERT_EQ(b.size(), 641u);
    EXPECT_EQ(Int32At(b, 0), 12u);
    EXPECT_EQ(Int32At(b, 4), 15031992u);
    EXPECT_EQ(Int32At(b, 8), 20122026u);
    EXPECT_EQ(StringAt(b, 12), c.name);
    EXPECT_EQ(static_cast<uint8_t>(b[73]) | static_cast<uint8_t>(b[74]) << 8, 1001);
    EXPECT_EQ(static_cast<uint8_t>(b[77]) | static_cast<uint8_t>(b[78]) << 8, 65535);
    EXPECT_EQ(b[79], 0);
    EXPECT_EQ(static_cast<uint8_t>(b[87]), 7);
    EXPECT_EQ(StringAt(b, 89), "123-45-67");
    EXPECT_EQ(StringAt(b, 110), c.address);
    EXPECT_EQ(StringAt(b, 171), "412345");
    EXPECT_EQ(StringAt(b, 192), "765-43-21");
    for (int i = 0; i < 5; ++i) EXPECT_EQ(StringAt(b, 213 + 61 * i), "line " + std::to_string(i + 1));
    EXPECT_EQ(StringAt(b, 213 + 61 * 5), std::string(60, 'x'));
    EXPECT_EQ(StringAt(b, 579), c.director);
    EXPECT_EQ(StringAt(b, 620), c.director2);
    // Bytes after a string's length are zero in a new card.
    EXPECT_EQ(b.substr(89 + 1 + 9, 11), std::string(11, '\0'));

    CardRecord back = UnpackCard(b.data());
    c.lines[5] = std::string(60, 'x');
    EXPECT_EQ(PackCard(back), PackCard(c));
    EXPECT_EQ(back.director2, c.director2);

    // A length byte beyond its field reads as the field's size, never beyond it.
    b[89] = static_cast<char>(200);
    EXPECT_EQ(UnpackCard(b.data()).phone.size(), 20u);
}

TEST_F(CardBase, FirstCardOnAFreshInstallation) {
    OpenCounter();
    EXPECT_EQ(CardCounter, 1);
    EXPECT_EQ(inst_->read("BASE\\vsk.inf"), std::string("\x01\0\0\0", 4));
    CardRecord first = SampleCard(0);
    ASSERT_TRUE(SaveNewCard(first));
    EXPECT_EQ(first.number, 1);
    EXPECT_EQ(CardCounter, 2);
    EXPECT_EQ(inst_->read("BASE\\vsk.inf"), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(inst_->read("BASE\\VBASE.DTB"), PackCard(SampleCard(1)));
    EXPECT_EQ(pc::dos_full_path("."), inst_->dos()) << "back in the home directory";

    // Another session saved cards meanwhile: the next card takes the counter's number as it is
    // at the save, not the one read at the start.
    inst_->write("BASE\\vsk.inf", std::string("\x07\0\0\0", 4));
    CardRecord next = SampleCard(0);
    ASSERT_TRUE(SaveNewCard(next));
    EXPECT_EQ(next.number, 7);
    EXPECT_EQ(inst_->read("BASE\\vsk.inf"), std::string("\x08\0\0\0", 4));

    // An existing counter is read as it stands.
    inst_->write("BASE\\vsk.inf", std::string("\x39\x30\0\0", 4));
    OpenCounter();
    EXPECT_EQ(CardCounter, 12345);
    EXPECT_EQ(inst_->read("BASE\\vsk.inf"), std::string("\x39\x30\0\0", 4));
}

// Two sessions saving 50 cards each at once, both started from the same counter: 100 cards,
// numbered 1 to 100 with no number given twice, and the counter after them.
TEST_F(CardBase, TwoSessionsSavingAtOnceNeverShareANumber) {
    OpenCounter();
    constexpr int kEach = 50;
    std::fflush(nullptr);
    pid_t sessions[2];
    for (pid_t& pid : sessions) {
        pid = fork();
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < kEach; ++i) {
                CardRecord c = SampleCard(0);
                bad += !SaveNewCard(c);
            }
            _exit(bad);
        }
    }
    for (pid_t pid : sessions) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string file = inst_->read("BASE\\VBASE.DTB");
    ASSERT_EQ(file.size(), 2u * kEach * kCardSize);
    std::set<uint32_t> numbers;
    for (size_t at = 0; at < file.size(); at += kCardSize) numbers.insert(Int32At(file, static_cast<int>(at)));
    EXPECT_EQ(numbers.size(), 2u * kEach);
    EXPECT_EQ(*numbers.begin(), 1u);
    EXPECT_EQ(*numbers.rbegin(), 2u * kEach);
    EXPECT_EQ(Int32At(inst_->read("BASE\\vsk.inf"), 0), 2u * kEach + 1);
}

// A card another session is correcting is refused with a message and stays as that session
// writes it; once it is free, a correction reads what that session wrote.
TEST_F(CardBase, ACardAnotherSessionCorrectsIsRefused) {
    OpenCounter();
    for (int i = 0; i < 2; ++i) {
        CardRecord c = SampleCard(0);
        ASSERT_TRUE(SaveNewCard(c));
    }
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    std::fflush(nullptr);
    pid_t other = fork();
    if (other == 0) {
        CardFile file;
        int32_t position = 1;
        CardRecord card;
        file.ReadCard(position, card, true);
        char c = position == 1 ? 'y' : 'n';
        if (write(ready[1], &c, 1) != 1 || read(go[0], &c, 1) != 1) _exit(1);
        card.name = "OTHER";
        file.RewriteCard(position, card);
        _exit(position == 1 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    {
        CardFile file;
        int32_t position = 1;
        CardRecord card;
        std::size_t before = pc::headless_tones().size();
        file.ReadCard(position, card, true);
        EXPECT_TRUE(file.Busy());
        EXPECT_TRUE(MessageShownSince(before));
        int32_t first = 0;
        file.ReadCard(first, card, true);  // another card is free
        EXPECT_FALSE(file.Busy());
        EXPECT_EQ(first, 0);
        file.Close(first);
    }
    ASSERT_EQ(write(go[1], "g", 1), 1);
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    CardFile file;
    int32_t position = 1;
    CardRecord card;
    file.ReadCard(position, card, true);
    EXPECT_FALSE(file.Busy());
    EXPECT_EQ(card.name, "OTHER");
    file.Close(position);
}

TEST_F(CardBase, BrokenCountersStopTheProgram) {
    enum Counter { kNone, kDirectory, kBytes };
    struct Case {
        Counter counter;
        std::string bytes;
        void (*operation)();
        const char* message;
    } cases[] = {
        {kBytes, std::string("\x05\0", 2), OpenCounter, "Ошибка чтения информационного файла"},
        {kBytes, std::string(4, '\0'), OpenCounter, "Ошибка чтения информационного файла"},  // no card gets 0
        {kDirectory, "", OpenCounter, "Невозможно создать информационный файл"},
        {kNone, "", [] { CardRecord c; SaveNewCard(c); }, "Невозможно открыть информационный файл"},
    };
    const std::string dump = inst_->host() + "/fatal.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        pc::dos_rmdir(inst_->path("BASE\\vsk.inf"));
        inst_->remove("BASE\\vsk.inf");
        if (c.counter == kDirectory) pc::dos_mkdir(inst_->path("BASE\\vsk.inf"));
        if (c.counter == kBytes) inst_->write("BASE\\vsk.inf", c.bytes);
        EXPECT_EXIT(
            {
                setenv("PC_DUMP", dump.c_str(), 1);
                c.operation();
            },
            testing::ExitedWithCode(1), "");
        std::string screen = test::ReadFile(pc::dos_from_host(dump));
        EXPECT_EQ(screen.rfind("Ошибка конфигурации системы ", 0), 0u) << screen.substr(0, 200);
        std::size_t second = screen.find('\n') + 1;
        EXPECT_EQ(screen.compare(second, std::strlen(c.message), c.message), 0) << screen.substr(0, 400);
        EXPECT_NE(screen.find("Выполнение программы прекращается "), std::string::npos);
        EXPECT_NE(screen.find("обращайтесь к программисту "), std::string::npos);
    }
    pc::dos_rmdir(inst_->path("BASE\\vsk.inf"));
}

TEST_F(CardBase, AppendToAnEmptyFileThenRewriteInPlace) {
    inst_->write("BASE\\VBASE.DTB", "");
    ASSERT_TRUE(AppendCard(SampleCard(1)));
    ASSERT_TRUE(AppendCard(SampleCard(3)));  // number 2 was attempted and lost
    ASSERT_TRUE(AppendCard(SampleCard(4)));
    std::string before = inst_->read("BASE\\VBASE.DTB");
    ASSERT_EQ(before.size(), 3u * 641);
    EXPECT_EQ(Int32At(before, 641), 3u) << "position 1 holds card number 3";

    CardFile file;
    int32_t pos = 1;
    CardRecord card;
    file.ReadCard(pos, card);
    ASSERT_EQ(pos, 1);
    EXPECT_EQ(card.number, 3);
    card.phone = "999";
    file.RewriteCard(pos, card);
    EXPECT_EQ(pos, 1);
    std::string after = inst_->read("BASE\\VBASE.DTB");
    EXPECT_EQ(after.substr(0, 641), before.substr(0, 641));
    EXPECT_EQ(after.substr(641, 641), PackCard(card));
    EXPECT_EQ(after.substr(1282), before.substr(1282));

    // Beyond the last card: the walk is told to stop, nothing changes.
    CardFile again;
    pos = 3;
    again.ReadCard(pos, card);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(inst_->read("BASE\\VBASE.DTB"), after);
}

TEST_F(CardBase, MissingCardFileAndScanningInBlocks) {
    CardFile file;
    int32_t pos = 0;
    CardRecord card;
    file.ReadCard(pos, card);
    EXPECT_EQ(pos, -1);
    EXPECT_EQ(OpenCardsForScan(), -1);

    for (int i = 1; i <= 150; ++i) ASSERT_TRUE(AppendCard(SampleCard(i)));
    // A part of a record at the end is no card.
    int h = pc::dos_open(inst_->path("BASE\\VBASE.DTB"), pc::kDosReadWrite);
    pc::dos_seek(h, 0, 2);
    pc::dos_write(h, "abc", 3);
    pc::dos_close(h);

    h = OpenCardsForScan();
    ASSERT_GE(h, 0);
    std::vector<CardRecord> cards;
    EXPECT_EQ(ScanCards(h, cards), 100);
    EXPECT_EQ(cards[99].number, 100);
    EXPECT_EQ(ScanCards(h, cards), 50);
    EXPECT_EQ(cards[0].number, 101);
    EXPECT_EQ(ScanCards(h, cards), 0);
    CloseScan(h);

    // A failed read counts as no card, a failed close ends the scan; both are shown.
    h = pc::dos_open(inst_->path("BASE\\VBASE.DTB"), pc::kDosWrite);
    ASSERT_GE(h, 0);
    std::size_t before = pc::headless_tones().size();
    EXPECT_EQ(ScanCards(h, cards), 0);
    EXPECT_TRUE(cards.empty());
    EXPECT_TRUE(MessageShownSince(before));
    CloseScan(h);
    before = pc::headless_tones().size();
    CloseScan(h);  // already closed
    EXPECT_TRUE(MessageShownSince(before));
}

// A card file cut inside a card: opening it says so and keeps the part of a card aside, the
// file itself as it was; the lists see the whole cards; a new card lands on a card boundary.
TEST_F(CardBase, ACardFileCutInsideACard) {
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(AppendCard(SampleCard(i)));
    const std::string whole = test::ReadFile(inst_->path("BASE\\VBASE.DTB"));
    const std::string part = PackCard(SampleCard(4)).substr(0, 300);
    test::WriteFile(inst_->path("BASE\\VBASE.DTB"), whole + part);

    std::size_t before = pc::headless_tones().size();
    int h = OpenCardsForScan();
    ASSERT_GE(h, 0);
    EXPECT_TRUE(MessageShownSince(before));
    std::vector<CardRecord> cards;
    EXPECT_EQ(ScanCards(h, cards), 3);
    EXPECT_EQ(cards[2].number, 3);
    CloseScan(h);
    EXPECT_EQ(test::ReadFile(inst_->path("BASE\\VBASE.DTB")), whole + part) << "opening writes nothing";
    EXPECT_EQ(test::ReadFile(inst_->path("BASE\\VBASE.CUT")), part);

    // the new card takes the place of the part (kept already: not copied again)
    ASSERT_TRUE(AppendCard(SampleCard(5)));
    EXPECT_EQ(test::ReadFile(inst_->path("BASE\\VBASE.DTB")), whole + PackCard(SampleCard(5)));
    EXPECT_FALSE(test::Exists(inst_->path("BASE\\VBASE.C01")));
    // another cut, another copy; a failed append leaves whole cards
    test::WriteFile(inst_->path("BASE\\VBASE.DTB"), whole + "xyz");
    pc::dos_fail_nth(pc::DosOp::kWrite, "VBASE.DTB", 1, 29);
    EXPECT_FALSE(AppendCard(SampleCard(6)));
    pc::dos_fail_clear();
    EXPECT_EQ(test::ReadFile(inst_->path("BASE\\VBASE.C01")), "xyz");
    EXPECT_EQ(test::ReadFile(inst_->path("BASE\\VBASE.DTB")), whole);
    EXPECT_EQ(test::ReadFile(inst_->path("BASE\\VBASE.CUT")), part);
}

TEST_F(CardBase, FailuresAreShownAndEndTheOperation) {
    // Without "BASE" the card file cannot be made.
    pc::dos_rmdir(inst_->path("BASE"));
    std::size_t before = pc::headless_tones().size();
    EXPECT_FALSE(AppendCard(SampleCard(1)));
    EXPECT_TRUE(MessageShownSince(before));
    EXPECT_FALSE(test::Exists(inst_->path("BASE\\VBASE.DTB")));

    // A selection that cannot be made takes no entries and counts none.
    pc::dos_mkdir(inst_->path("VIndex.IND"));
    before = pc::headless_tones().size();
    SelectionWriter w;
    EXPECT_FALSE(w.Create());
    EXPECT_TRUE(MessageShownSince(before));
    w.Add(1);
    EXPECT_EQ(w.Finish(), 0);
    pc::dos_rmdir(inst_->path("VIndex.IND"));

    // No selection file: nothing is walked.
    before = pc::headless_tones().size();
    int calls = 0;
    ForEachSelected([&](int32_t&) { ++calls; });
    EXPECT_EQ(calls, 0);
    EXPECT_TRUE(MessageShownSince(before));
}

TEST_F(CardBase, SelectionIsWrittenWalkedAndErased) {
    {
        SelectionWriter w;
        ASSERT_TRUE(w.Create());
        for (int32_t k : {0, 2, 5}) w.Add(k);
        EXPECT_EQ(w.Finish(), 3);
    }
    EXPECT_EQ(inst_->read("VIndex.IND"), std::string("\0\0\0\0\x02\0\0\0\x05\0\0\0", 12));
    std::vector<int32_t> seen;
    ForEachSelected([&](int32_t& k) { seen.push_back(k); });
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 2, 5}));
    EXPECT_FALSE(test::Exists(inst_->path("VIndex.IND")));

    // An action that stops the walk: the rest is left, the file still erased.
    inst_->write("VIndex.IND", std::string("\x01\0\0\0\x02\0\0\0\x03\0\0\0", 12));
    seen.clear();
    ForEachSelected([&](int32_t& k) {
        seen.push_back(k);
        if (k == 2) k = -1;
    });
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2}));
    EXPECT_FALSE(test::Exists(inst_->path("VIndex.IND")));

    // An empty selection does nothing and is erased.
    SelectionWriter empty;
    ASSERT_TRUE(empty.Create());
    EXPECT_EQ(empty.Finish(), 0);
    seen.clear();
    ForEachSelected([&](int32_t& k) { seen.push_back(k); });
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(test::Exists(inst_->path("VIndex.IND")));
}

}  // namespace
}  // namespace vaskorn
