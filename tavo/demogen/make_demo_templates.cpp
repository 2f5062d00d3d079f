// The sample set's document templates: three CP866 texts in BASE\DOC whose output points (■
// and an access code) name fields of CLIENTS.PRJ and, through the letters after the first,
// fields of its child projects CITIES.PRJ (C: the city) and PRODUCTS.PRJ (D: the product).
// The columns of CLIENTS: A number, B client, C city, D product, E quantity, F amount,
// G date, H paid, I state, J manager, K phone. Each point is followed by room for its value.
#include "tavo/demogen/make_demo_templates.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tavo_make_demo: %s\n", what.c_str());
    std::exit(1);
}

// Writes the lines (UTF-8 here) as CP866 with CR LF.
void write_template(const std::string& path, const std::vector<std::string>& lines) {
    int h = pc::dos_create(path);
    if (h < 0) fail("cannot create " + path);
    for (const std::string& line : lines) {
        std::string text = pc::utf8_to_cp866(line) + "\r\n";
        if (pc::dos_write(h, text.data(), static_cast<int>(text.size())) != static_cast<int>(text.size()))
            fail("cannot write " + path);
    }
    if (pc::dos_close(h) < 0) fail("cannot write " + path);
}

const std::vector<std::string> kLetter = {
    "                                           ООО \"Зельмор-Торг\"",
    "                                           г. Самара, ул. Садовая, 12",
    "                                           ■@DATE()@",
    "",
    "Клиенту: ■B",
    "г. ■CB                       (■CC                    )",
    "",
    "              Уважаемый клиент!",
    "",
    "  Сообщаем, что Ваш заказ N ■A     от ■G          на товар",
    "\"■DB                          \" в количестве ■E      принят.",
    "Состояние заказа: ■I          .",
    "",
    "  По всем вопросам обращайтесь к менеджеру ■J",
    "по телефону (846) 332-15-07. Ваш телефон в нашей базе: ■K",
    "если он изменился, сообщите нам, пожалуйста.",
    "",
    "  С уважением,",
    "  коммерческий директор                        А.П. Мельников",
};

const std::vector<std::string> kInvoice = {
    "Поставщик: ООО \"Зельмор-Торг\", ИНН 6316000000, г. Самара",
    "Р/с 40702810000000000001 в ПАО \"Волга-Банк\", БИК 043600001",
    "",
    "                    СЧЕТ N ■A      от ■@DATE()@",
    "",
    "Плательщик: ■B",
    "            г. ■CB",
    "",
    "┌────┬──────────────────────────────┬───────┬──────────┬────────────┐",
    "│ N  │ Наименование товара          │ Кол-во│   Цена   │   Сумма    │",
    "├────┼──────────────────────────────┼───────┼──────────┼────────────┤",
    "│ 1  │■DB                           │■E     │■DD       │■F          │",
    "└────┴──────────────────────────────┴───────┴──────────┴────────────┘",
    "",
    "Итого к оплате: ■F           руб.",
    "Сумма прописью: ■@AMOUNT@",
    "",
    "НДС не облагается.",
    "",
    "Руководитель ______________        Главный бухгалтер ______________",
};

const std::vector<std::string> kDelivery = {
    "ООО \"Зельмор-Торг\", склад N 2, г. Самара, ул. Заводская, 5",
    "",
    "                 ТОВАРНАЯ НАКЛАДНАЯ N ■A      к заказу от ■G",
    "",
    "Грузополучатель: ■B",
    "Пункт доставки:  ■CB                   , ■CC",
    "",
    "Код товара:      ■D",
    "Наименование:    ■DB",
    "Единица:         ■DC",
    "Цена за единицу: ■DD           руб.",
    "Количество:      ■E",
    "Сумма:           ■E*DD         руб.",
    "",
    "Отпуск разрешил ____________   Отпустил ____________   Получил ____________",
};

}  // namespace

void make_templates() {
    if (pc::dos_get_attributes("BASE\\DOC") < 0 && pc::dos_mkdir("BASE\\DOC") < 0) fail("cannot make BASE\\DOC");
    write_template("BASE\\DOC\\LETTER.DOC", kLetter);
    write_template("BASE\\DOC\\INVOICE.DOC", kInvoice);
    write_template("BASE\\DOC\\DELIVERY.DOC", kDelivery);
}
