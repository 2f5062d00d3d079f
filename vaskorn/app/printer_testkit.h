// Test kit of printouts: LPT1 as a file printer in a test's installation, and what it printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/printer.h"
#include "vaskorn/app/printer.h"
#include "vaskorn/app/test_support.h"

namespace vaskorn::test {

// LPT1 prints into the file `name` of the installation; a name in a directory that does not
// exist makes a printer that is switched off. The file starts empty; the setting goes when the
// kit does.
class FilePrinter {
public:
    FilePrinter(const Installation& inst, const std::string& name = "PRINTED.PRN") : inst_(inst), name_(name) {
        inst.remove(name);
        setenv("PC_LPT1", ("file:" + inst.host() + "/" + name).c_str(), 1);
        pc::printer_reset_for_tests();
    }
    ~FilePrinter() {
        SetPrinterPortForTests(nullptr, nullptr);
        unsetenv("PC_LPT1");
        pc::printer_reset_for_tests();
    }
    FilePrinter(const FilePrinter&) = delete;
    FilePrinter& operator=(const FilePrinter&) = delete;

    // Everything printed so far, as the file holds it ("<missing>" when nothing was).
    std::string Printed() const {
        pc::printer_flush(0);
        return inst_.read(name_);
    }

private:
    const Installation& inst_;
    std::string name_;
};

}  // namespace vaskorn::test
