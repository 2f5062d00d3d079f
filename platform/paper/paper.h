// The page library: a printer job's bytes drawn as a dot-matrix printer prints them, into a PDF
// (cairo, with DejaVu Sans Mono found through pango: CP866 letters, Cyrillic and the box-drawing
// characters at the printer's pitch). The programs that print hand it to their printer ports
// with paper_connect(); the machine itself does not link it.
#pragma once

#include <memory>

#include "platform/paper/escp.h"
#include "platform/printer.h"

namespace paper {

// The sheet PC_PAPER names: "a4" (the default) or "letter", either turned sideways for a wide
// carriage with "-landscape" ("a4-landscape").
SheetSize sheet_setting();

// A job drawn into a PDF written on fd (which stays the caller's); null when the font or the
// drawing cannot be set up.
std::unique_ptr<pc::PageJob> pdf_job(int fd, SheetSize size);

// pdf: and lp: printer ports draw their jobs with this library from now on.
void paper_connect();

}  // namespace paper
