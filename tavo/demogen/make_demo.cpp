// Build tool: makes TAVO's sample set in a directory, every file through the engine (tables,
// indexes, memos, project files) or as plain CP866 text (dictionaries). Re-running it makes
// the same records again (a fixed sequence of pseudo-random choices); the tables carry the
// day they were made.
//
//     tavo_make_demo DIRECTORY
//     tavo_make_demo today DIRECTORY    (today's calendar leaf, an alarm a minute ahead)
//
// The set: the working project CLIENTS.PRJ over BASE\CLIENTS.DBF (orders of customers, with
// a memo field), its two child projects CITIES.PRJ and PRODUCTS.PRJ linked through indexed
// key fields, dictionaries in DICT, and REPORT.PRJ, a small report table for the import
// programming. Paths inside the project files are relative to the directory.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/error.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project_file.h"
#include "tavo/demogen/make_demo_calendar.h"
#include "tavo/demogen/make_demo_templates.h"
#include "tavo/project/project_internal.h"

namespace {

// Engine texts are CP866 and the host's stderr takes UTF-8, so the message and each piece of
// context are converted before printing. The int result is never delivered: the process exits with
// 1, so code after a reported engine error does not run.
int report(int code, std::string_view message, std::initializer_list<std::string_view> context) {
    std::string text = pc::cp866_to_utf8(message);
    for (std::string_view c : context) text += " | " + pc::cp866_to_utf8(c);
    std::fprintf(stderr, "tavo_make_demo: engine error %d: %s\n", code, text.c_str());
    std::exit(1);
}

// Prints `what` as it stands, so CP866 text must be converted by the caller first, as make_project
// does. Exits at once; files already made stay on disk.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tavo_make_demo: %s\n", what.c_str());
    std::exit(1);
}

// A fixed linear congruential sequence, so every run makes the same records.
struct Sequence {
    uint32_t state = 20261221;
    // The comma operator advances the state first and then returns its upper 24 bits. The low bits
    // of such a generator repeat after short periods and would show as patterns in small choices.
    uint32_t next() { return state = state * 1103515245u + 12345u, (state >> 8) & 0xFFFFFF; }
    // Gives 0 to n - 1. n must be above zero, so pick needs a list with at least one entry.
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    template <class T>
    const T& pick(const std::vector<T>& v) { return v[below(static_cast<int>(v.size()))]; }
};

// The source texts are UTF-8, the tables CP866 with one byte per character, so field widths are
// counted in characters after this conversion.
std::string cp(std::string_view utf8) { return pc::utf8_to_cp866(utf8); }

// field_assign takes an untyped pointer, so the C++ type passed must suit the field: this overload
// serves the character and date fields, the next one the numeric ones. Both write into the current
// database's record; nothing is stored until append.
void put(const char* field, const std::string& value) {
    int32_t ref = dbf_field_by_name(field);
    if (ref < 0 || field_assign(ref, value.c_str()) != 0) fail(std::string("cannot set ") + field);
}
void put(const char* field, double value) {
    int32_t ref = dbf_field_by_name(field);
    if (ref < 0 || field_assign(ref, &value) != 0) fail(std::string("cannot set ") + field);
}
// It has a name of its own because a bool given to put would silently convert to double, while a
// logical field is assigned from a 16-bit integer.
void put_logical(const char* field, bool value) {
    int16_t v = value ? 1 : 0;
    int32_t ref = dbf_field_by_name(field);
    if (ref < 0 || field_assign(ref, &v) != 0) fail(std::string("cannot set ") + field);
}

// Blanks the whole record buffer, so a field that is not put stays empty (NOTE in the clients, Q1
// and Q4 in the report) instead of keeping what the buffer held before.
void new_record() {
    char* r = dbf_record();
    std::memset(r, ' ', dbf_reclen());
}

// -1 asks for a new record at the end; a positive number would rewrite that record, as the
// calendar does with its leaves.
void append() {
    if (dbf_write(-1) != 0) fail("cannot append");
}

// The calls that follow (put, append, ndx_create, close_current) name no database: they rely on
// the table created here being the current one until it is closed.
void create(const std::string& name, const std::vector<FieldDesc>& fields) {
    if (dbf_create(name, static_cast<int>(fields.size()), fields.data(), false) < 0) fail("cannot create " + name);
}

void close_current() {
    if (dbf_close() != 0) fail("cannot close");
}

// Each line, the last included, ends with CR LF. The text is written in one piece, and a count
// shorter than asked is a failure just like a negative handle.
void write_text(const std::string& name, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const std::string& l : lines) bytes += cp(l) + "\r\n";
    int h = pc::dos_create(name);
    if (h < 0 || pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size())) != static_cast<int>(bytes.size()))
        fail("cannot write " + name);
    pc::dos_close(h);
}

struct City {
    const char* code;
    const char* name;
    const char* region;
    double population;
};
// The order matters: make_report takes the first six entries, and pick chooses by position, so
// adding or moving a city changes the cities in the generated orders. The codes are plain ASCII of
// three characters, the width of CODE here and of CITY in the clients.
const std::vector<City> kCities = {
    {"MSK", "Москва", "Центральный", 13010112},    {"SPB", "Санкт-Петербург", "Северо-Западный", 5601911},
    {"NSK", "Новосибирск", "Сибирский", 1633595},  {"EKB", "Екатеринбург", "Уральский", 1544376},
    {"KZN", "Казань", "Приволжский", 1308660},     {"NNV", "Нижний Новгород", "Приволжский", 1228199},
    {"SMR", "Самара", "Приволжский", 1173299},     {"OMS", "Омск", "Сибирский", 1125695},
    {"ROS", "Ростов-на-Дону", "Южный", 1142162},   {"UFA", "Уфа", "Приволжский", 1144809},
    {"PRM", "Пермь", "Приволжский", 1034002},      {"VRN", "Воронеж", "Центральный", 1057681},
    {"TVR", "Тверь", "Центральный", 424969},       {"ARH", "Архангельск", "Северо-Западный", 301199},
};

struct Product {
    const char* code;
    const char* title;
    const char* unit;
    double price;
};
// The codes fill the four characters of CODE and are repeated in the clients' PRODUCT. As with the
// cities, a change in the number or order of entries changes the generated orders.
const std::vector<Product> kProducts = {
    {"P001", "Бумага офисная А4, пачка", "пачка", 389.00},   {"P002", "Ручка шариковая синяя", "шт", 24.50},
    {"P003", "Папка-регистратор 75 мм", "шт", 212.00},       {"P004", "Калькулятор настольный", "шт", 1450.00},
    {"P005", "Картридж для принтера", "шт", 3890.00},        {"P006", "Степлер N24/6", "шт", 318.90},
    {"P007", "Конверт почтовый С5", "уп", 540.00},           {"P008", "Журнал учета, 96 листов", "шт", 176.40},
    {"P009", "Скрепки 28 мм, 100 шт", "уп", 41.20},          {"P010", "Дискета 3,5\" 1,44 Мб", "шт", 15.00},
    {"P011", "Лента для пишущей машинки", "шт", 65.00},      {"P012", "Стол письменный", "шт", 11900.00},
};

// Each must form its feminine by adding "а", because person does nothing more to it.
const std::vector<const char*> kSurnames = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов",
                                            "Васильев", "Соколов", "Михайлов", "Новиков", "Федоров", "Морозов",
                                            "Волков", "Алексеев", "Лебедев", "Семенов", "Егоров", "Павлов",
                                            "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров"};
const std::vector<const char*> kMen = {"Александр", "Сергей", "Владимир", "Андрей", "Алексей", "Дмитрий", "Николай",
                                       "Юрий", "Михаил", "Виктор"};
const std::vector<const char*> kWomen = {"Елена", "Ольга", "Наталья", "Татьяна", "Ирина", "Светлана", "Анна",
                                         "Марина", "Людмила", "Галина"};
// Each must end in "ов" or "ев": person cuts off the last two letters without checking for
// anything else.
const std::vector<const char*> kPatronymicRoots = {"Александров", "Сергеев", "Владимиров", "Андреев", "Иванов",
                                                   "Петров", "Николаев", "Михайлов"};
// Used twice, for the STATUS field and for DICT\STATE.TXT, so the dictionary lists exactly the
// states the orders can have. An entry must fit the field's 10 characters.
const std::vector<const char*> kStatuses = {"новый", "в работе", "отгружен", "оплачен", "отменен"};
const std::vector<const char*> kManagers = {"Белова Н.В.", "Громов С.П.", "Жукова А.И.", "Зайцев Д.А.",
                                            "Крылова Е.М."};
const std::vector<const char*> kNotes = {
    "Просил позвонить перед отгрузкой.", "Доставка до склада заказчика, въезд со двора.",
    "Постоянный клиент, скидка по договору.", "Счет выставлен повторно, первый утерян.",
    "Оплата частями: половина вперед, остаток после получения."};

// Four choices are drawn whether the person is a man or a woman. "Сергеев" is cut to "Серге" and
// becomes "Сергеевна" or "Сергеевич"; "Петров" gives "Петровна" or "Петрович". The longest result
// of the present lists has 32 characters, and NAME holds 34.
std::string person(Sequence& s) {
    std::string surname = s.pick(kSurnames);
    bool woman = s.below(2) == 0;
    std::string first = woman ? s.pick(kWomen) : s.pick(kMen);
    std::string root = s.pick(kPatronymicRoots);
    if (woman) surname += "а";
    // The root ends in "ов" or "ев" (two letters of two bytes each in UTF-8).
    std::string stem = root.substr(0, root.size() - 4);
    bool soft = root.compare(root.size() - 4, 4, "ев") == 0;
    std::string patronymic = stem + (soft ? (woman ? "евна" : "евич") : (woman ? "овна" : "ович"));
    return surname + " " + first + " " + patronymic;
}

// The form in which a date field is stored: 1995, 3, 7 gives "19950307". The buffer holds just
// eight digits and the terminator, so the year must have four digits.
std::string date_text(int y, int m, int d) {
    char b[9];
    std::snprintf(b, sizeof b, "%04d%02d%02d", y, m, d);
    return b;
}

void make_cities() {
    create("BASE\\CITIES.DBF", {field_desc("CODE", 'C', 3), field_desc("NAME", 'C', 20),
                                field_desc("REGION", 'C', 18), field_desc("POPUL", 'N', 9)});
    for (const City& c : kCities) {
        new_record();
        put("CODE", c.code);
        put("NAME", cp(c.name));
        put("REGION", cp(c.region));
        put("POPUL", c.population);
        append();
    }
    // Made while the table is still current and after its last record. Seeking an order's CITY in
    // this index finds the city, from which its name and region are read.
    if (ndx_create("BASE\\CITYCODE.NDX", "CODE", false, false) < 0) fail("cannot index cities");
    close_current();
}

void make_products() {
    create("BASE\\PRODUCTS.DBF", {field_desc("CODE", 'C', 4), field_desc("TITLE", 'C', 28),
                                  field_desc("UNIT", 'C', 5), field_desc("PRICE", 'N', 10, 2)});
    for (const Product& p : kProducts) {
        new_record();
        put("CODE", p.code);
        put("TITLE", cp(p.title));
        put("UNIT", cp(p.unit));
        put("PRICE", p.price);
        append();
    }
    if (ndx_create("BASE\\PRODCODE.NDX", "CODE", false, false) < 0) fail("cannot index products");
    close_current();
}

constexpr int kClients = 320;

// Records come first, then the memos, which refer to records by number, then the indexes over the
// finished table.
void make_clients() {
    // The field order is a contract: access codes count fields from A, so the templates' F is
    // AMOUNT, and make_projects sets columns by position. A field inserted in the middle would
    // shift both.
    create("BASE\\CLIENTS.DBF",
           {field_desc("NUM", 'N', 5), field_desc("NAME", 'C', 34), field_desc("CITY", 'C', 3),
            field_desc("PRODUCT", 'C', 4), field_desc("QTY", 'N', 5), field_desc("AMOUNT", 'N', 12, 2),
            field_desc("ODATE", 'D', 8), field_desc("PAID", 'L', 1), field_desc("STATUS", 'C', 10),
            field_desc("MANAGER", 'C', 14), field_desc("PHONE", 'C', 15), field_desc("NOTE", 'M', 10),
            field_desc("TOTAL", 'C', 30)});
    Sequence s;
    std::vector<std::pair<int32_t, std::string>> notes;
    for (int i = 1; i <= kClients; ++i) {
        new_record();
        const City& city = s.pick(kCities);
        const Product& product = s.pick(kProducts);
        int qty = 1 + s.below(40);
        bool nineties = s.below(3) == 0;
        // Orders fall in 1991 to 1999 for about a third of the records and in 2020 to 2026 for the
        // rest, so both centuries occur.
        int year = nineties ? 1991 + s.below(9) : 2020 + s.below(7);
        put("NUM", static_cast<double>(i));
        put("NAME", cp(person(s)));
        put("CITY", city.code);
        put("PRODUCT", product.code);
        put("QTY", static_cast<double>(qty));
        put("AMOUNT", qty * product.price);
        // Days stop at 28, so the date exists in any month.
        put("ODATE", date_text(year, 1 + s.below(12), 1 + s.below(28)));
        put_logical("PAID", s.below(3) != 0);
        put("STATUS", cp(s.pick(kStatuses)));
        put("MANAGER", cp(s.pick(kManagers)));
        char phone[32];
        // The pattern always gives 15 characters, the exact width of PHONE.
        std::snprintf(phone, sizeof phone, "(%03d) %03d-%02d-%02d", 300 + s.below(600), s.below(1000), s.below(100),
                      s.below(100));
        put("PHONE", phone);
        // The formula column sums the child's prices: "D" over all products, or with a condition.
        put("TOTAL", i % 3 == 0 ? std::string("D PRICE > 1000") : std::string("D"));
        append();
        // The table is new and gets one record per pass, so i is also the record's number. About
        // one order in six gets a note, kept here until the records are all written.
        if (s.below(6) == 0) notes.emplace_back(i, cp(s.pick(kNotes)));
    }
    // memo_write takes the field and the database as separate arguments, so only the low 16 bits
    // of the field reference are passed on.
    int note_field = dbf_field_by_name("NOTE") & 0xFFFF;
    for (const auto& [r, note] : notes)
        if (memo_write(note_field, dbf_current_number(), r, note.c_str(), static_cast<int>(note.size())) < 0)
            fail("cannot write a memo");
    // The first failure stops the chain. These file names appear again in make_projects and in the
    // list of pairs in main; a new or renamed index must be changed in all three places.
    if (ndx_create("BASE\\CLNAME.NDX", "NAME", false, false) < 0 ||
        ndx_create("BASE\\CLCITY.NDX", "CITY", false, false) < 0 ||
        ndx_create("BASE\\CLDATE.NDX", "ODATE", false, false) < 0 ||
        ndx_create("BASE\\CLPROD.NDX", "PRODUCT", false, false) < 0)
        fail("cannot index clients");
    close_current();
}

// The report table for the import programming: a row per city and a total row; the cells of
// "Сумма заказов" and "Оплачено" are programmed (the letter F is the working table's AMOUNT,
// then the filter its records must pass), "I квартал" is a formula column over CLIENTS still
// to be programmed, "IV квартал" not yet a formula column at all.
void make_report() {
    create("BASE\\REPORT.DBF", {field_desc("LINE", 'C', 30), field_desc("TOTAL", 'C', 60), field_desc("PAID", 'C', 60),
                                field_desc("Q1", 'C', 60), field_desc("Q4", 'C', 60)});
    for (std::size_t i = 0; i < 6; ++i) {
        const City& city = kCities[i];
        // For the first city the condition is CITY='MSK', so the TOTAL cell becomes FCITY='MSK'
        // and the PAID cell FCITY='MSK'.AND.PAID.
        std::string where = std::string("CITY='") + city.code + "'";
        new_record();
        put("LINE", cp(city.name));
        put("TOTAL", "F" + where);
        put("PAID", "F" + where + ".AND.PAID");
        append();
    }
    // The total row sums without a city: a bare F has no condition, and FPAID keeps only the paid
    // orders.
    new_record();
    put("LINE", cp("Итого"));
    put("TOTAL", "F");
    put("PAID", "FPAID");
    append();
    close_current();
}

// The width belongs to the project's column, not to the database: NAME is 34 characters in
// CLIENTS.DBF but 24 here.
ProjectField field(const char* name, int width, const char* caption = "") {
    ProjectField f;
    f.original = name;
    f.width = width;
    f.user_name = cp(caption);
    return f;
}

// The setup is checked before anything is created; an empty fault text means it was accepted.
void make_project(const std::string& name, const NewProject& setup) {
    std::string fault = project_new_fault(setup);
    if (!fault.empty()) fail(name + ": " + pc::cp866_to_utf8(fault));
    if (project_create(name, setup, false) != 0) fail("cannot create " + name);
}

// A project is made after the ones it names as children: CITIES and PRODUCTS before CLIENTS,
// CLIENTS before REPORT.
void make_projects() {
    NewProject cities;
    cities.database = "BASE\\CITIES.DBF";
    cities.dictionaries = "DICT";
    cities.flags = kNewProjectFlags | kFlagSeparateDiary;
    cities.fields = {field("CODE", 4, "Код"), field("NAME", 20, "Город"), field("REGION", 18, "Округ"),
                     field("POPUL", 9, "Население")};
    cities.fields[0].index_file = "CITYCODE";
    make_project("CITIES.PRJ", cities);

    NewProject products;
    products.database = "BASE\\PRODUCTS.DBF";
    products.dictionaries = "DICT";
    products.flags = kNewProjectFlags | kFlagSeparateDiary;
    products.fields = {field("CODE", 4, "Код"), field("TITLE", 28, "Наименование товара"), field("UNIT", 5, "Ед."),
                       field("PRICE", 10, "Цена")};
    products.fields[0].index_file = "PRODCODE";
    products.fields[3].issum = 'Y';
    make_project("PRODUCTS.PRJ", products);

    NewProject clients;
    clients.database = "BASE\\CLIENTS.DBF";
    clients.dictionaries = "DICT";
    clients.flags = kNewProjectFlags | kFlagSeparateDiary;
    clients.classifier[0] = 'C';
    clients.fields = {field("NUM", 0, "N заказа"),         field("NAME", 24, "Клиент"),
                      field("CITY", 3, "Город"),           field("PRODUCT", 7, "Товар"),
                      field("QTY", 5, "Кол-во"),           field("AMOUNT", 12, "Сумма"),
                      field("ODATE", 8, "Дата"),           field("PAID", 4, "Опл."),
                      field("STATUS", 10, "Состояние"),    field("MANAGER", 14, "Менеджер"),
                      field("PHONE", 15, "Телефон"),       field("NOTE", 10, "Примечание"),
                      field("TOTAL", 18, "Итог по товарам")};
    // Positions count from 0 in the list above: f[2] is CITY, f[12] is TOTAL. The pointer holds
    // only while no field is added to the vector.
    ProjectField* f = clients.fields.data();
    f[1].index_file = "CLNAME";
    f[2].index_file = "CLCITY";
    f[2].child_prj = "CITIES";
    // C is the third column, CITY, and B the second field of its child CITIES, NAME. The literal
    // has seven characters and a terminator, so kReplaceBytes must not exceed eight.
    std::memcpy(f[2].replace, "CB     ", kReplaceBytes);  // the city's name instead of its code
    f[3].index_file = "CLPROD";
    f[3].child_prj = "PRODUCTS";
    f[5].issum = 'Y';
    f[6].index_file = "CLDATE";
    f[8].help_file = "STATE.TXT";
    f[8].menu = 'Y';
    f[9].help_file = "STAFF.TXT";
    f[12].formula = 'Y';
    f[12].child_prj = "PRODUCTS";
    make_project("CLIENTS.PRJ", clients);

    NewProject report;
    report.database = "BASE\\REPORT.DBF";
    report.dictionaries = "DICT";
    report.flags = kNewProjectFlags | kFlagSeparateDiary;
    report.fields = {field("LINE", 20, "Город"), field("TOTAL", 16, "Сумма заказов"), field("PAID", 16, "Оплачено"),
                     field("Q1", 16, "I квартал"), field("Q4", 16, "IV квартал")};
    // TOTAL, PAID and Q1 become formula columns; Q4, at position 4, stays an ordinary one.
    for (int i = 1; i <= 3; ++i) {
        report.fields[i].formula = 'Y';
        report.fields[i].child_prj = "CLIENTS";
    }
    make_project("REPORT.PRJ", report);
}

void make_dictionaries() {
    std::vector<std::string> statuses(kStatuses.begin(), kStatuses.end());
    write_text("DICT\\STATE.TXT", statuses);
    std::vector<std::string> managers(kManagers.begin(), kManagers.end());
    write_text("DICT\\STAFF.TXT", managers);
}

}  // namespace

int main(int argc, char** argv) {
    // "today" is a mode only when a directory follows; as the sole argument it is taken as the
    // directory's name.
    bool today = argc == 3 && std::strcmp(argv[1], "today") == 0;
    if (argc != 2 && !today) {
        std::fprintf(stderr, "usage: %s [today] DIRECTORY\n", argv[0]);
        return 2;
    }
    pc::machine_start_without_screen();
    // Installed before the first engine call, so an engine error ends the run with its message
    // instead of leaving a half-made set to be continued.
    engine_set_error_reporter(report);
    std::string dir = pc::dos_from_host(argv[argc - 1]);
    if (dir.empty() || pc::dos_chdir(dir) < 0) fail(std::string("cannot enter ") + argv[1]);
    // Drives count from 0 for A, so "C:\..." gives 2. The check above has already refused an empty
    // path, so dir[0] exists.
    pc::dos_set_drive(dir[0] - 'A');
    if (today) {
        make_today_leaf();
        pc::machine_exit(0);
    }
    // A directory that is already there is accepted, which lets the tool run again over an earlier
    // set. Both are needed before the first table or dictionary is written.
    for (const char* sub : {"BASE", "DICT"})
        if (pc::dos_get_attributes(sub) < 0 && pc::dos_mkdir(sub) < 0) fail(std::string("cannot make ") + sub);
    make_cities();
    make_products();
    make_clients();
    make_report();
    make_dictionaries();
    make_projects();
    make_calendar();
    make_templates();
    // Every index now carries its database's date and time, as a closed project leaves them.
    const char* pairs[][2] = {{"BASE\\CITYCODE.NDX", "BASE\\CITIES.DBF"}, {"BASE\\PRODCODE.NDX", "BASE\\PRODUCTS.DBF"},
                              {"BASE\\CLNAME.NDX", "BASE\\CLIENTS.DBF"},  {"BASE\\CLCITY.NDX", "BASE\\CLIENTS.DBF"},
                              {"BASE\\CLDATE.NDX", "BASE\\CLIENTS.DBF"},  {"BASE\\CLPROD.NDX", "BASE\\CLIENTS.DBF"}};
    // Done after the last write to these databases, since a later one would change the date and
    // time the index has to match. An index missing from the pairs would stay unstamped.
    for (auto& p : pairs)
        if (!stamp_index_like(p[0], p[1])) fail(std::string("cannot stamp ") + p[0]);
    pc::machine_exit(0);
}
