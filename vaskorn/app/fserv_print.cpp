// Printing files from the file service (F7): pages of the set-up's length with the margin, a
// number line at the top or the bottom, form feeds of the file starting new pages, the printer
// strings around each page, copies, and pages before the start page formatted but not sent.
#include <memory>

#include "platform/cp866.h"
#include "vaskorn/app/fserv.h"
#include "vaskorn/app/fserv_internal.h"
#include "vaskorn/app/printer.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/message.h"
#include "vaskorn/textlib/textwindow.h"

namespace vaskorn::fserv {
namespace {

constexpr uint8_t kBlue = 1, kWhite = 15;

// Puts `text` into `line` from `at`, over what stands there.
void PutAt(std::string& line, std::size_t at, std::string_view text) {
    if (line.size() < at + text.size()) line.resize(at + text.size(), ' ');
    line.replace(at, text.size(), text);
}

// The lines of a file cut into pages at form feeds (which are never printed).
class PageReader {
public:
    PageReader(LocationText& stream, bool ignoreFormFeeds) : stream_(stream), ignore_(ignoreFormFeeds) {
        stream_.SetLineNumber(1);
    }
    bool Failed() const { return failed_; }
    bool More() const { return !pending_.empty() || (!stream_.Exhausted() && !failed_); }

    // The next page: at most `lines` lines, each after `margin` blanks.
    std::vector<std::string> Page(int lines, int margin) {
        std::vector<std::string> page;
        while (static_cast<int>(page.size()) < lines && More()) {
            std::string text;
            if (!pending_.empty()) {
                text = std::move(pending_.front());
                pending_.erase(pending_.begin());
            } else {
                stream_.GetLine(text);
                if (stream_.ErrorCode()) {
                    failed_ = true;
                    break;
                }
                if (ignore_) std::erase(text, '\f');
                else Split(text);
            }
            if (text == "\f") {  // a page ends here
                if (!page.empty()) break;
                continue;
            }
            page.push_back(std::string(margin, ' ') + text);
        }
        return page;
    }

private:
    // A line holding form feeds: its parts become lines of their own with a page end between.
    void Split(std::string& text) {
        std::size_t ff = text.find('\f');
        if (ff == std::string::npos) return;
        std::vector<std::string> parts;
        for (std::size_t at = 0;;) {
            std::size_t end = text.find('\f', at);
            std::string part = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            if (!part.empty()) parts.push_back(part);
            if (end == std::string::npos) break;
            parts.push_back("\f");
            at = end + 1;
        }
        pending_.insert(pending_.begin(), parts.begin(), parts.end());
        text = std::move(pending_.front());
        pending_.erase(pending_.begin());
    }

    LocationText& stream_;
    bool ignore_;
    bool failed_ = false;
    std::vector<std::string> pending_;
};

std::string NumberLine(const Settings& st, const std::string& name, int local, int global) {
    std::string line;
    std::size_t m = st.leftMargin;
    if (st.localNumbering) {
        PutAt(line, m + 2, st.localPrefix);
        PutAt(line, m + st.localPrefix.size() + 3, std::to_string(local));
    }
    if (st.fileNameOnPage) PutAt(line, m + 10, std::string(" Файл - "_cp) + name);
    PutAt(line, m + 40, "- " + std::to_string(global) + "-");
    PutAt(line, m + 48, st.title);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

void PausePage() {
    TextWindow w(20, 10, 60, 14, kBlue, kWhite);
    w.Frame(1, 1, w.width, w.height, 1, 0xCD);
    w.WriteText(7, 2, "Поставьте новый лист бумаги"_cp);
    w.WriteText(8, 3, "и нажмите любую клавишу"_cp);
    w.Show();
    def::WaitKey();
    w.Close();
}

// One file; false when the printout is to end.
bool PrintFile(const Settings& st, const Entry& e, uint8_t code, PrintOutput& out, int& global) {
    int local = st.firstPage;
    if (!st.continuous) global = st.firstPage;
    std::unique_ptr<LocationText> stream = OpenStream(16384, e.path, code);
    if (!stream) {
        ShowMessage(StreamFailureText(3));
        return false;
    }
    stream->SetErrorHandler([](int c) { ShowMessage(StreamFailureText(c)); });
    TextWindow w(20, 10, 60, 14, kBlue, kWhite);
    w.Frame(1, 1, w.width, w.height, 1, 0xCD);
    w.WriteText(3, 2, "Печать файла"_cp);
    w.WriteText(3, 3, e.name.substr(0, 37));
    w.Show();
    PageReader reader(*stream, st.ignoreFormFeeds);
    while (reader.More() && !*out.stop && global <= st.lastPage) {
        std::vector<std::string> page = reader.Page(st.linesPerPage, st.leftMargin);
        if (reader.Failed() || (page.empty() && !reader.More())) break;
        std::string number = NumberLine(st, e.name, local, global);
        if (st.numberTop) page.insert(page.begin(), {number, "", ""});
        else if (st.numberBottom) page.insert(page.end(), {"", "", number});
        if (global >= st.startPage) {
            if (st.pause) PausePage();
            out.text(st.beforePage);
            for (const std::string& l : page) out.line(l);
            out.text(st.afterPage);
            out.text("\f");
        }
        ++local;
        ++global;
    }
    w.Close();
    bool failed = reader.Failed();
    stream->TakeError();
    stream->Done();
    stream->TakeError();
    return !failed;
}

}  // namespace

void PrintFiles(const Settings& st, const std::vector<Entry>& files, uint8_t code, PrintOutput& out) {
    for (int copy = 0; copy < st.copies && !*out.stop; ++copy) {
        int global = st.firstPage;
        for (const Entry& e : files)
            if (*out.stop || !PrintFile(st, e, code, out, global)) return;
    }
}

void PrintGroup(Session& s) {
    std::vector<Entry> files;
    for (int i : s.group) files.push_back(s.entries[i]);
    bool stop = false;
    PrintOutput out;
    out.text = [&stop](std::string_view t) { PrintText(t, stop); };
    out.line = [&stop](std::string_view l) { PrintLine(l, stop); };
    out.stop = &stop;
    PrintFiles(s.settings, files, s.code, out);
    EndPrintout();
}

}  // namespace vaskorn::fserv
