// The single-byte code pages the engine converts table text from and to (codepage_tables.cpp).
#pragma once

#include <cstdint>

struct CodePageTable {
    int number;              // 866, 1251, 20866 (KOI8-R), 28595 (ISO 8859-5), ...
    char16_t upper[128];     // bytes 80h-FFh as Unicode, FFFDh undefined
};
extern const CodePageTable kCodePageTables[];
extern const int kCodePageTableCount;
