// Line list operations.
#include "vaskorn/textlib/linelist.h"

namespace vaskorn {

// Handles singly linked lists of text lines in which each node owns its successor, so a head owns
// the whole chain. Editing functions walk a pointer to the owning link, which spares them a
// special case for the head. The destructor unhooks nodes in a loop, because nested destruction of
// a long list could exhaust the stack.
ListLine::~ListLine() {
    while (next) next = std::move(next->next);
}

// Appends the whole chain behind node and leaves node empty.
void AddListLine(LinePtr& head, LinePtr& node) {
    if (!node) return;
    LinePtr* tail = &head;
    while (*tail) tail = &(*tail)->next;
    *tail = std::move(node);
}

LinePtr NewListLine(std::string text, LinePtr next) {
    return std::make_unique<ListLine>(std::move(text), std::move(next));
}

void AddListText(LinePtr& head, std::string text) {
    LinePtr n = NewListLine(std::move(text));
    AddListLine(head, n);
}

int ListCount(const ListLine* head) {
    int n = 0;
    for (; head; head = head->next.get()) ++n;
    return n;
}

ListLine* ListNode(ListLine* head, int n) {
    if (n < 1) return nullptr;
    for (int i = 1; head && i < n; ++i) head = head->next.get();
    return head;
}

LinePtr ListCopy(const ListLine* head, int n) {
    LinePtr out;
    LinePtr* tail = &out;
    for (int i = 0; head && i < n; ++i, head = head->next.get()) {
        *tail = NewListLine(head->text);
        tail = &(*tail)->next;
    }
    return out;
}

void ListDelete(LinePtr& head, int n) {
    if (n < 1) return;
    LinePtr* link = &head;
    for (int i = 1; *link && i < n; ++i) link = &(*link)->next;
    if (!*link) return;
    // Holds the node while its successor moves into the link; it is freed on return.
    LinePtr gone = std::move(*link);
    *link = std::move(gone->next);
}

void ListInsert(LinePtr& head, int n, LinePtr list) {
    if (!list) return;
    LinePtr* link = &head;
    for (int i = 1; *link && i < n; ++i) link = &(*link)->next;
    LinePtr rest = std::move(*link);
    *link = std::move(list);
    // Inserting x, y at 2 into a, b gives a, x, y, b; a position past the end appends.
    AddListLine(*link, rest);
}

void ListTrim(LinePtr& head, int max) {
    LinePtr* link = &head;
    for (int i = 0; *link && i < max; ++i) link = &(*link)->next;
    // Frees everything after the first max lines.
    link->reset();
}

void ListFree(LinePtr& head) { head.reset(); }

LinePtr& HelpList() {
    static LinePtr list;
    return list;
}

}  // namespace vaskorn
