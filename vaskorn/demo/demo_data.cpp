// The demo installation's dictionaries and enterprise cards. The texts are written here in UTF-8
// and stored in CP866; the cards come from a fixed pseudo-random sequence, so every run makes
// the same file.
#include "vaskorn/demo/demo_data.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/app/state.h"
#include "vaskorn/app/textnum.h"

namespace vaskorn::demo {
namespace {

// CP866 of a text of this file; a character without a CP866 code is a fault of the tables.
std::string Cp(std::string_view utf8) {
    // NUL is the replacement for a character that has no code. The texts come from NUL-terminated
    // literals and hold none themselves, so a NUL in the result can only mean a failed conversion.
    std::string out = pc::utf8_to_cp866(utf8, '\0');
    if (out.find('\0') != std::string::npos) {
        // The length is passed with the text because a string_view need not end in NUL. The
        // program then stops instead of putting a damaged text into a dictionary or card.
        std::fprintf(stderr, "vaskorn_demo: no CP866 code in \"%.*s\"\n", static_cast<int>(utf8.size()), utf8.data());
        std::abort();
    }
    return out;
}

// An entry holds no code of its own: its place in the section's list gives it. Written with one
// string, `more` stays null and Dictionaries() adds no second line.
struct Entry {
    const char* text;
    const char* more = nullptr;  // a continuation line
};

struct Section {
    const char* title;
    std::vector<Entry> entries;
};

// The order is data. Section and entry numbers are positions counted from 1, and Firms() refers to
// them: 4005 is the fifth entry of the fourth section. Inserting or moving a line renumbers those
// after it, so the codes in Firms() must follow. A changed list length also changes what
// MakeCard() draws.
const std::vector<Section>& Sections() {
    static const std::vector<Section> sections = {
        {"Промышленность",
         {{"Машиностроение и металлообработка"}, {"Металлургия"}, {"Химическая промышленность"},
          {"Легкая промышленность", "(текстильная, швейная, обувная)"}, {"Пищевая промышленность"},
          {"Деревообработка и производство мебели"}, {"Электротехника и приборостроение"},
          {"Производство строительных материалов"}, {"Полиграфия и издательское дело"},
          {"Топливная промышленность", "(добыча угля, нефти и газа)"}}},
        {"Строительство",
         {{"Жилищное строительство"}, {"Промышленное строительство"}, {"Дорожное и мостовое строительство"},
          {"Проектные и изыскательские работы"}, {"Монтажные и пусконаладочные работы"},
          {"Ремонт и реконструкция зданий"}, {"Мелиорация и гидротехнические сооружения"}}},
        {"Транспорт и связь",
         {{"Железнодорожный транспорт"}, {"Автомобильный транспорт", "(грузовые перевозки)"},
          {"Автомобильный транспорт", "(пассажирские перевозки)"}, {"Морской и речной транспорт"},
          {"Авиационный транспорт"}, {"Почтовая связь"}, {"Телефонная и телеграфная связь"},
          {"Экспедирование и складское хозяйство"}}},
        {"Торговля",
         {{"Оптовая торговля продовольственными товарами"}, {"Оптовая торговля промышленными товарами"},
          {"Розничная торговля продовольственными товарами"}, {"Розничная торговля промышленными товарами"},
          {"Внешнеэкономическая деятельность", "(экспорт и импорт товаров и услуг)"}, {"Общественное питание"},
          {"Биржевая и брокерская деятельность"}}},
        {"Наука и образование",
         {{"Научно-исследовательские институты"}, {"Конструкторские бюро"}, {"Высшие учебные заведения"},
          {"Средние специальные учебные заведения"}, {"Курсы и подготовка кадров"},
          {"Внедрение научно-технических разработок"}}},
        {"Сельское хозяйство",
         {{"Растениеводство"}, {"Животноводство"}, {"Птицеводство"},
          {"Переработка сельскохозяйственной продукции"}, {"Ремонт сельскохозяйственной техники"},
          {"Лесное хозяйство"}}},
        {"Финансы и страхование",
         {{"Коммерческие банки"}, {"Страховые компании"}, {"Инвестиционные фонды"},
          {"Аудит и бухгалтерские услуги"}, {"Лизинг оборудования"}}},
        {"Услуги",
         {{"Бытовое обслуживание населения"}, {"Гостиницы"}, {"Туризм и экскурсии"}, {"Реклама"},
          {"Информационные и вычислительные услуги"}, {"Юридические услуги"}, {"Консультационные услуги"}}},
        {"Здравоохранение",
         {{"Больницы и поликлиники"}, {"Аптеки"}, {"Производство медицинской техники"},
          {"Санатории и дома отдыха"}}},
    };
    return sections;
}

// The area code is text, since some begin with a zero ("095") that a number would lose.
struct City {
    const char* name;
    const char* areaCode;
};

// The position counted from 1 is the city's code, both in City.DOC and in the cards. The first
// city is also the one MakeCard() favours.
const std::vector<City>& Cities() {
    static const std::vector<City> cities = {
        {"Москва", "095"},        {"Санкт-Петербург", "812"}, {"Нижний Новгород", "8312"}, {"Новосибирск", "3832"},
        {"Екатеринбург", "3432"}, {"Самара", "8462"},         {"Казань", "8432"},          {"Ростов-на-Дону", "8632"},
        {"Воронеж", "0732"},      {"Волгоград", "8442"},      {"Пермь", "3422"},           {"Уфа", "3472"},
        {"Челябинск", "3512"},    {"Омск", "3812"},           {"Красноярск", "3912"},      {"Саратов", "8452"},
        {"Ярославль", "0852"},    {"Тверь", "0822"},          {"Тула", "0872"},            {"Рязань", "0912"},
        {"Калуга", "0842"},       {"Смоленск", "0812"},       {"Владимир", "0922"},        {"Иваново", "0932"},
        {"Кострома", "0942"},     {"Вологда", "8172"},        {"Архангельск", "8182"},     {"Мурманск", "8152"},
        {"Калининград", "0112"},  {"Псков", "8112"},          {"Новгород", "8162"},        {"Курск", "0712"},
        {"Белгород", "0722"},     {"Орел", "0862"},           {"Брянск", "0832"},          {"Липецк", "0742"},
        {"Тамбов", "0752"},       {"Пенза", "8412"},          {"Ульяновск", "8422"},       {"Оренбург", "3532"},
        {"Иркутск", "3952"},      {"Хабаровск", "4212"},      {"Владивосток", "4232"},
    };
    return cities;
}

const std::string kRule = "──────────────────────────────────────────────────────────────────";

// Takes UTF-8 lines and converts them one by one, so callers must not pass text already in CP866.
// The last line gets its CR LF too.
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += Cp(l) + "\r\n";
    return out;
}

// 7 becomes "007"; a number above 999 would come out wider and break the column.
std::string Code3(int n) { return ZeroPad(n, 3); }

// A small fixed sequence of pseudo-random numbers (a linear congruential generator).
class Sequence {
public:
    // Returns 0 to n-1; n must be positive, as 0 would divide by zero. The multiplication wraps at
    // 64 bits by design, and the upper 31 bits are used because the low bits of such a generator
    // repeat after short periods. Each call moves the state on, so one call more or less changes
    // every later draw.
    int Below(int n) {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<int>((state_ >> 33) % static_cast<uint64_t>(n));
    }
    // Uses up one draw. The list must not be empty, and the reference is good only as long as the
    // list lives.
    template <class T>
    const T& Pick(const std::vector<T>& v) { return v[Below(static_cast<int>(v.size()))]; }

private:
    // Each new Sequence starts from this same value, which is what makes the cards repeatable.
    uint64_t state_ = 19920301;
};

// Enterprises: a name and the business code its work belongs to (section * 1000 + entry).
struct Firm {
    const char* name;
    int code;
};

// Each code must name an existing section and entry of Sections(); nothing here checks it. The
// codes go into 16-bit fields, so they must stay below 65536.
const std::vector<Firm>& Firms() {
    static const std::vector<Firm> firms = {
        {"Станкостроитель", 1001},   {"Металлист", 1001},          {"Красный металлург", 1002},
        {"Уралсталь", 1002},         {"Химпром", 1003},            {"Азот", 1003},
        {"Большевичка", 1004},       {"Скороход", 1004},           {"Хлебозавод N 3", 1005},
        {"Кондитер", 1005},          {"Молочный комбинат", 1005},  {"Мебельщик", 1006},
        {"Древпласт", 1006},         {"Электроприбор", 1007},      {"Светотехника", 1007},
        {"Стройдеталь", 1008},       {"Кирпичный завод N 2", 1008}, {"Типография N 1", 1009},
        {"Книга", 1009},             {"Шахтоуправление Восточное", 1010}, {"Жилстрой", 2001},
        {"Домостроительный комбинат N 1", 2001}, {"Промстрой", 2002}, {"Дорстрой", 2003},
        {"Мостотрест", 2003},        {"Гипропроект", 2004},        {"Электромонтаж", 2005},
        {"Ремстройтрест", 2006},     {"Водстрой", 2007},           {"Вагонное депо", 3001},
        {"Автобаза N 5", 3002},      {"Грузавтотранс", 3002},      {"Пассажиравтотранс", 3003},
        {"Речное пароходство", 3004}, {"Аэропорт", 3005},          {"Почтамт", 3006},
        {"Междугородная телефонная станция", 3007}, {"Трансэкспедиция", 3008},
        {"Продтовары", 4001},        {"Промторг", 4002},           {"Гастроном N 1", 4003},
        {"Универмаг Центральный", 4004}, {"Внешторг", 4005},       {"Ресторан Север", 4006},
        {"Товарная биржа", 4007},    {"НИИ автоматики", 5001},     {"КБ Точмаш", 5002},
        {"Политехнический институт", 5003}, {"Техникум связи", 5004}, {"Учебный центр", 5005},
        {"Внедрение", 5006},         {"Агрофирма Заря", 6001},     {"Племзавод", 6002},
        {"Птицефабрика", 6003},      {"Консервный завод", 6004},   {"Агроремонт", 6005},
        {"Лесхоз", 6006},            {"Коммерческий банк Кредит", 7001}, {"Страховая компания Защита", 7002},
        {"Инвестфонд", 7003},        {"Аудит-Сервис", 7004},       {"Лизинг-Центр", 7005},
        {"Дом быта", 8001},          {"Гостиница Турист", 8002},   {"Турбюро", 8003},
        {"Рекламное агентство", 8004}, {"Вычислительный центр", 8005}, {"Юридическая консультация", 8006},
        {"Консалтинг", 8007},        {"Городская больница N 2", 9001}, {"Аптека N 7", 9002},
        {"Медтехника", 9003},        {"Санаторий Сосновый бор", 9004},
    };
    return firms;
}

const std::vector<std::string> kForms = {"АО", "ООО", "ЗАО", "ТОО", "МП", "ПО", "НПО", "Кооператив", "Фирма"};
const std::vector<std::string> kSurnames = {
    "Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев", "Соколов", "Михайлов",
    "Новиков", "Федоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семенов", "Егоров", "Павлов",
    "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров", "Никитин", "Захаров", "Зайцев"};
const std::vector<std::string> kNames = {"Александр", "Сергей", "Владимир", "Николай", "Виктор", "Юрий",
                                         "Анатолий", "Михаил", "Борис", "Геннадий", "Валентин", "Игорь"};
const std::vector<std::string> kPatronymics = {"Иванович", "Петрович", "Николаевич", "Сергеевич", "Васильевич",
                                               "Алексеевич", "Михайлович", "Федорович", "Павлович"};
const std::vector<std::string> kPosts = {"директор", "ген. директор", "председатель", "управляющий", "президент"};
const std::vector<std::string> kStreets = {"ул. Ленина", "ул. Гагарина", "пр. Мира", "ул. Советская",
                                           "ул. Садовая", "ул. Заводская", "ул. Московская", "Промышленная ул.",
                                           "ул. Октябрьская", "наб. Реки", "ул. Пушкина", "Вокзальная пл."};
const std::vector<std::string> kRemarks = {
    "Работает с иностранными партнерами",  "Экспорт продукции в страны Европы", "Принимает заказы населения",
    "Ищет поставщиков сырья",              "Предлагает оборудование в аренду",   "Оптовые поставки со склада",
    "Расчеты по безналичному расчету",     "Имеет собственный транспорт",       "Готов к совместной деятельности",
    "Свободные производственные площади", "Продает продукцию за валюту",        "Требуются специалисты",
    "экспорт через посредников",           "Сертифицированная продукция",       "Гибкая система скидок",
    "Гарантийное обслуживание",            "Выставочный зал при предприятии",   "Филиалы в других городах"};

// The same layout as WorkDate: 5 March 1995 is 5031995, the day's leading zero being lost.
int32_t Date(int day, int month, int year) { return day * 1000000 + month * 10000 + year; }
// Turns the date into YYYYMMDD so that dates compare in time order, which the stored form, led by
// the day, does not. 5031995 gives 19950000 + 300 + 5 = 19950305.
int32_t DateKey(int32_t d) { return d % 10000 * 10000 + d / 10000 % 100 * 100 + d / 1000000; }

// Uses up three draws. The first group is 100 to 999, the others two digits with a leading zero,
// as in "(095) 123-04-56". With a four-digit area code the text has 16 characters, well within the
// buffer.
std::string Phone(Sequence& seq, const City& city) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "(%s) %d-%02d-%02d", city.areaCode, 100 + seq.Below(900), seq.Below(100),
                  seq.Below(100));
    return buf;
}

// Builds a card entirely from the sequence, apart from its number. Some draws happen only on
// certain outcomes, so cards use up different amounts of the sequence, and a change to the drawing
// here alters the following cards as well.
CardRecord MakeCard(Sequence& seq, int number) {
    CardRecord c;
    c.number = number;
    const Firm& firm = seq.Pick(Firms());
    // One time in three the first city is taken outright; otherwise all cities are drawn from, the
    // first included, so it appears on a little over a third of the cards.
    int cityIndex = seq.Below(3) == 0 ? 0 : seq.Below(static_cast<int>(Cities().size()));
    const City& city = Cities()[cityIndex];
    c.name = Cp(seq.Pick(kForms) + " \"" + firm.name + "\"");
    // The firm's own business comes first; up to two further codes follow in slots 1 and 2.
    c.codes[0] = static_cast<uint16_t>(firm.code);
    int extra = seq.Below(3);
    for (int k = 1; k <= extra; ++k) {
        // Both numbers count from 1, hence the -1 when indexing: section 3 and entry 8 give 3008,
        // the eighth line of the third section.
        const int section = 1 + seq.Below(static_cast<int>(Sections().size()));
        const int entry = 1 + seq.Below(static_cast<int>(Sections()[section - 1].entries.size()));
        uint16_t code = static_cast<uint16_t>(section * 1000 + entry);
        // A code the card already has is not drawn again: slot k is left as it was, and the card
        // ends up with fewer codes than planned.
        bool seen = false;
        for (uint16_t have : c.codes) seen = seen || have == code;
        if (!seen) c.codes[k] = code;
    }
    // Counted from 1 to agree with City.DOC, where index 0 is written as "001".
    c.city = static_cast<uint16_t>(cityIndex + 1);
    // Phone, fax and address use the same city, so the area code agrees with the address.
    c.phone = Cp(Phone(seq, city));
    c.address = Cp(std::string(city.name) + ", " + seq.Pick(kStreets) + ", " + std::to_string(1 + seq.Below(150)));
    // Digits and Latin letters only, the same bytes in CP866, so no conversion is needed.
    if (seq.Below(3) == 0) c.telex = std::to_string(411000 + seq.Below(9000)) + " " + (seq.Below(2) ? "SU" : "RU");
    if (seq.Below(2) == 0) c.fax = Cp(Phone(seq, city));
    c.director = Cp(seq.Pick(kSurnames) + " " + seq.Pick(kNames) + " " + seq.Pick(kPatronymics));
    c.director2 = Cp(seq.Pick(kPosts));
    // None to three remarks. Each is drawn on its own, so a card can carry the same one twice.
    int remarks = seq.Below(4);
    for (int k = 0; k < remarks; ++k) c.lines[k] = Cp(seq.Pick(kRemarks));
    // 1991 to 2026. Days stop at 28, so the date exists in every month.
    int year = 1991 + seq.Below(36);
    c.entered = Date(1 + seq.Below(28), 1 + seq.Below(12), year);
    c.changed = c.entered;
    if (seq.Below(2)) {
        // The bound keeps the year of change at 2026 or earlier: from 2020 it adds 0 to 6, from
        // 2026 only 0. It is at least 1, as Below() requires.
        int32_t later = Date(1 + seq.Below(28), 1 + seq.Below(12), year + seq.Below(2027 - year));
        // Within the same year the drawn date may fall before the entry. It is then dropped and
        // `changed` stays equal to `entered`, so a card is never changed before it was entered.
        if (DateKey(later) > DateKey(c.entered)) c.changed = later;
    }
    return c;
}

}  // namespace

// One pass over the sections makes each section's file and collects its line for the master list.
// The result holds the master list, the section files in order, then the cities.
std::vector<DictionaryFile> Dictionaries() {
    std::vector<DictionaryFile> files;
    // Each kind of file opens with five lines before its first code, the blank one included.
    std::vector<std::string> master = {"  Справочник разделов деятельности предприятий и организаций", "", kRule,
                                       "  Код : Наименование", kRule};
    for (std::size_t s = 0; s < Sections().size(); ++s) {
        const Section& sec = Sections()[s];
        // The same two digits go into the master line and the file name, tying them together:
        // section 3 is " 03 : " in the list and DAT\Voc03.DOC on disk.
        const std::string nn = ZeroPad(static_cast<int64_t>(s + 1), 2);
        master.push_back(std::string(" ") + nn + " : " + sec.title);
        std::vector<std::string> lines = {"", std::string("   ") + sec.title, kRule, "  Код : Наименование", kRule};
        for (std::size_t e = 0; e < sec.entries.size(); ++e) {
            // Entry codes start again at 001 in each section; only together with the section
            // number are they unique.
            lines.push_back(" " + Code3(static_cast<int>(e + 1)) + " : " + sec.entries[e].text);
            // Seven blanks, the width of " 005 : ", set the continuation under the entry's text.
            // It has no code and does not count as an entry.
            if (sec.entries[e].more) lines.push_back(std::string("       ") + sec.entries[e].more);
        }
        files.push_back({std::string("DAT\\Voc") + nn + ".DOC", Join(lines)});
    }
    // The master list is complete only after the loop, so it is put in front here.
    files.insert(files.begin(), {"DAT\\All.doc", Join(master)});
    std::vector<std::string> city = {"  Справочник кодов городов", "", kRule, "  Код : Город", kRule};
    for (std::size_t k = 0; k < Cities().size(); ++k)
        city.push_back(" " + Code3(static_cast<int>(k + 1)) + " : " + Cities()[k].name);
    files.push_back({"DAT\\City.DOC", Join(city)});
    return files;
}

// Starts a new sequence on each call, so a shorter list equals the beginning of a longer one. A
// count of zero or less gives an empty list.
std::vector<CardRecord> Cards(int count) {
    Sequence seq;
    std::vector<CardRecord> cards;
    for (int n = 1; n <= count; ++n) cards.push_back(MakeCard(seq, n));
    return cards;
}

// Works in the current directory and sets HomeDir as a side effect, even when it then returns
// false because a card file is already there.
bool WriteCards(int count) {
    std::string cwd;
    int drive = pc::dos_get_drive();
    if (drive < 0 || pc::dos_get_cwd(0, &cwd) < 0) return false;
    // Drive 0 is A, so 2 gives "C:\" followed by the directory.
    HomeDir = std::string(1, static_cast<char>('A' + drive)) + ":\\" + cwd;
    // With an empty directory text, at the root, the path already ends in "\" and must not get a
    // second one.
    if (HomeDir.back() != '\\') HomeDir += '\\';
    // Attributes can be read only if the file exists, so existing cards are never added to or
    // overwritten.
    if (pc::dos_get_attributes(kCardFile) >= 0) return false;
    // The result is not looked at, so a BASE directory that already exists does not stop the run.
    pc::dos_mkdir("BASE");
    OpenCounter();
    for (const CardRecord& card : Cards(count)) {
        // The list is walked as const, so SaveNewCard gets a copy of its own that can be modified.
        CardRecord c = card;
        // Stops at the first failure without removing the cards saved before it.
        if (!SaveNewCard(c)) return false;
    }
    return true;
}

}  // namespace vaskorn::demo
