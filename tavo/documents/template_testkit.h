// Test support for access codes and document templates: a small order set with two levels of
// child projects found through indexes and one child without any index, opened into the table
// slots as the browse screen opens a working project.
#pragma once

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/filter.h"
#include "tavo/project/project_testkit.h"

namespace templatetest {

class Fixture : public projecttest::Fixture {
protected:
    void SetUp() override {
        projecttest::Fixture::SetUp();
        filter_pool_init(10);
    }
    // A fresh machine with the key script.
    void script(const std::string& keys) {
        start(keys);
        filter_pool_init(10);
    }
    // Writes one record of the current database from texts given field by field (numbers as
    // text, dates CCYYMMDD, logicals T/F).
    static void put(const std::vector<std::string>& values) {
        std::memset(dbf_record(), ' ', dbf_reclen());
        for (int i = 0; i < static_cast<int>(values.size()); ++i) {
            int32_t ref = dbf_field(i + 1);
            char type = field_type(ref);
            if (type == 'N') {
                double v = std::stod(values[i]);
                field_assign(ref, &v);
            } else if (type == 'L') {
                int16_t v = values[i] == "T";
                field_assign(ref, &v);
            } else {
                field_assign(ref, values[i].c_str());
            }
        }
        ASSERT_EQ(dbf_write(-1), 0);
    }
    // ORDERS (NUMBER N 5, CLIENT C 12 -> CLIENTS, ITEM C 4 -> GOODS, QTY N 4, PRICE N 8.2,
    // WHEN D, PAID L, NOTE C 24, SHOP C 3 -> SHOPS, GOODS C 20: computed, the sum of
    // GOODS's prices): two orders. GOODS (CODE C 4 indexed,
    // NAME C 20, PRICE N 8.2, MAKER C 3 -> MAKERS), MAKERS (CODE C 3 indexed, TITLE C 20),
    // CLIENTS (NAME C 12 indexed, FIRST C 10), SHOPS (CODE C 3, TOWN C 10: no index).
    void order_set() {
        auto make = [](const std::string& name, const std::vector<FieldDesc>& f) {
            ASSERT_GE(dbf_create(name, static_cast<int>(f.size()), f.data(), false), 0);
        };
        make("ORDERS.DBF", {field_desc("NUMBER", 'N', 5), field_desc("CLIENT", 'C', 12), field_desc("ITEM", 'C', 4),
                            field_desc("QTY", 'N', 4), field_desc("PRICE", 'N', 8, 2), field_desc("WHEN", 'D', 8),
                            field_desc("PAID", 'L', 1), field_desc("NOTE", 'C', 24), field_desc("SHOP", 'C', 3),
                            field_desc("GOODS", 'C', 20)});
        put({"17", "Иванов"_cp.data(), "P002", "3", "10.50", "20261221", "T", "Дом \"Ромашка\""_cp.data(), "S01", "C"});
        put({"18", "Петров"_cp.data(), "P404", "1", "1234.56", "20260301", "F", "", "S01", "C"});
        dbf_close();
        make("GOODS.DBF", {field_desc("CODE", 'C', 4), field_desc("NAME", 'C', 20), field_desc("PRICE", 'N', 8, 2),
                           field_desc("MAKER", 'C', 3)});
        put({"P001", "Болт"_cp.data(), "1.20", "M01"});
        put({"P002", "Гайка М8"_cp.data(), "0.75", "M02"});
        dbf_close();
        make("MAKERS.DBF", {field_desc("CODE", 'C', 3), field_desc("TITLE", 'C', 20)});
        put({"M01", "Заря"_cp.data()});
        put({"M02", "Метиз-Урал"_cp.data()});
        dbf_close();
        make("CLIENTS.DBF", {field_desc("NAME", 'C', 12), field_desc("FIRST", 'C', 10)});
        put({"Иванов"_cp.data(), "Иван"_cp.data()});
        dbf_close();
        make("SHOPS.DBF", {field_desc("CODE", 'C', 3), field_desc("TOWN", 'C', 10)});
        put({"S01", "Тверь"_cp.data()});
        dbf_close();
        auto prj = [this](const std::string& name, const std::string& db, std::vector<ProjectField> fields) {
            NewProject p;
            p.database = db;
            p.fields = std::move(fields);
            project(name, p);
        };
        std::vector<ProjectField> makers = {field("CODE", 3), field("TITLE", 20)};
        makers[0].index_file = "MAKERS";
        prj("MAKERS.PRJ", "MAKERS.DBF", makers);
        std::vector<ProjectField> goods = {field("CODE", 4), field("NAME", 20), field("PRICE", 8), field("MAKER", 3)};
        goods[0].index_file = "GOODS";
        goods[3].child_prj = "MAKERS";
        prj("GOODS.PRJ", "GOODS.DBF", goods);
        std::vector<ProjectField> clients = {field("NAME", 12), field("FIRST", 10)};
        clients[0].index_file = "CLIENTS";
        prj("CLIENTS.PRJ", "CLIENTS.DBF", clients);
        prj("SHOPS.PRJ", "SHOPS.DBF", {field("CODE", 3), field("TOWN", 10)});
        std::vector<ProjectField> orders = {field("NUMBER", 5), field("CLIENT", 12), field("ITEM", 4),
                                            field("QTY", 4), field("PRICE", 8), field("WHEN", 8),
                                            field("PAID", 1), field("NOTE", 24), field("SHOP", 3), field("GOODS", 20)};
        orders[1].child_prj = "CLIENTS";
        orders[2].child_prj = "GOODS";
        orders[8].child_prj = "SHOPS";
        orders[9].child_prj = "GOODS";  // a computed column: the sum of the goods' prices
        orders[9].formula = 'Y';
        prj("ORDERS.PRJ", "ORDERS.DBF", orders);
    }
    // Opens ORDERS.PRJ with its children (slot 0) on order record r.
    int open_orders(int r = 1) {
        int slot = open_boxed("ORDERS.PRJ", false, true);
        if (slot < 0) return slot;
        dbf_select(project_table(slot)->database);
        dbf_go(r);
        shell.current_table = slot;
        return slot;
    }
};

}  // namespace templatetest
