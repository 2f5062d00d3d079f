// The card form and the three commands of the card submenu: a new card, correcting and viewing
// the cards a search found. The form is built from the template "DAT\form01.dat"; its fields
// are fixed by number:
//   1 name   2-8 business codes   9 city code   10 telephone   11 address   12 telex   13 fax
//   14 director   15 director, second part   16-21 six free lines   22 card number
//   23 date entered   24 date of the last change
// Every field is checked as the cursor leaves it, and the checks write into the current card.
#pragma once

#include <string>

#include "vaskorn/app/cardbase.h"

namespace vaskorn {

// The card the form shows and the checks fill.
extern CardRecord CurrentCard;

// Menu actions.
void NewCard();
void CorrectCards();
void ViewCards();

// The checks of the card form (shared with the search form). Each takes the field's text,
// may change it (emptied, or a stored value put back) and returns true to accept.
// A date DDMMYYYY: 8 digits, day 1-31, month 1-12, year 1900-2100.
bool CheckFullDate(std::string& text);
// A date field: empty is no date (0); otherwise a full date, kept in `date` as the number
// DDMMYYYY. A refused text shows the kept date again.
bool CheckDate(std::string& text, int32_t& date);
// A business code NNCCC of a known section entry that fits the card's 16 bits; `code` is set.
bool CheckBusinessCode(std::string& text, uint16_t& code);

}  // namespace vaskorn
