// Line lists: singly linked lists of text lines in which lines move between text streams and
// their users. A line is kept whole, whatever its length. The program-wide help list is built
// by help procedures and shown by the help viewer.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vaskorn {

struct ListLine;
using LinePtr = std::unique_ptr<ListLine>;

struct ListLine {
    std::string text;
    LinePtr next;
    ListLine(std::string t, LinePtr n) : text(std::move(t)), next(std::move(n)) {}
    ~ListLine();  // unlinks iteratively, so a long list does not recurse
};

// Appends `node` (with whatever follows it) after the last node; clears `node`.
void AddListLine(LinePtr& head, LinePtr& node);
LinePtr NewListLine(std::string text, LinePtr next = nullptr);
void AddListText(LinePtr& head, std::string text);
int ListCount(const ListLine* head);
// Node n from 1; nullptr for 0 or beyond the end.
ListLine* ListNode(ListLine* head, int n);
LinePtr ListCopy(const ListLine* head, int n);
void ListDelete(LinePtr& head, int n);
// Inserts `list` before node n (1: at the front; beyond the end: appended).
void ListInsert(LinePtr& head, int n, LinePtr list);
void ListTrim(LinePtr& head, int max);
void ListFree(LinePtr& head);

// The program-wide help list.
LinePtr& HelpList();

}  // namespace vaskorn
