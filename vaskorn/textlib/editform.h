// EditForm: a template text turned into an entry form. In each template line "#" starts a
// field and every following "_" widens it by one (at most 79); fields are numbered in reading
// order (at most 254). Each field has a help, a preparation and a check procedure; help and
// check receive the field's text and may change it (a rejecting check may empty the field or
// put a stored value back, which is then edited again).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vaskorn/textlib/viewtext.h"

namespace vaskorn {

class EditForm : public ViewText {
public:
    using HelpProc = std::function<void(std::string& text)>;
    using PrepareProc = std::function<void()>;
    using CheckProc = std::function<bool(std::string& text)>;

    EditForm(TextWindow& window, LocationText& stream);

    virtual void EditLeft();   // 23
    virtual void EditRight();  // 24

    // The edit loop: true after F2, false after ESC.
    bool Control_Inf();
    void Line_Down();
    void Line_Up();

    void SetLineEdit(int n, std::string_view text);
    std::string GetLineEdit(int n) const;
    std::string GetFullLineEdit(int n) const;
    int FieldCount() const { return static_cast<int>(fields.size()); }
    int CurrentField() const { return current; }
    void SetFieldColour(uint8_t c) { fieldColour = c; }
    void SetHelp(int n, HelpProc p) { At(n).help = std::move(p); }
    void SetPrepare(int n, PrepareProc p) { At(n).prepare = std::move(p); }
    void SetCheck(int n, CheckProc p) { At(n).check = std::move(p); }

    struct Field {
        int column;     // of the "#", from 1
        int32_t line;   // from 1
        int width;
        int ordinal;    // within its line, from 1
        std::string value;
        HelpProc help;
        PrepareProc prepare;
        CheckProc check;
    };
    const Field& FieldAt(int n) const { return fields[n - 1]; }

protected:
    void Fatal(std::string_view text) override;
    // The field values in the field colour over the template.
    void PaintOver() override;
    Field& At(int n);
    void Parse();
    void ScrollTo(int32_t line);
    void EditCurrent(int& exitKey);

    std::vector<Field> fields;
    int current = 1;
    uint8_t fieldColour;
};

}  // namespace vaskorn
