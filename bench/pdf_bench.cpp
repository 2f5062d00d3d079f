// Benchmark of printing to PDF: a table printout of 1,000 pages (60 framed lines of 136
// condensed characters each, a form feed after each page) sent byte by byte to a pdf: printer
// port, beside the same bytes sent to a file: printer port (the port without any drawing),
// the page library alone drawing them (no port), and drawing the same lines with a pango
// layout each (the common way of putting text on a cairo page). Reports time, pages a second,
// the output's size and the process's resident memory after the first tenth of the pages and
// at the end: pages are written as they end, so drawing does not grow with the job (the ports'
// figures include the copy of every byte that the headless machine keeps). Asserts nothing.
//
//   pdf_bench [pages] [host directory]
#include <cairo-pdf.h>
#include <pango/pangocairo.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_kit.h"
#include "platform/cp866.h"
#include "platform/machine.h"
#include "platform/paper/paper.h"
#include "platform/printer.h"

namespace {

using bench::now;
using namespace pc::literals;

constexpr int kLines = 60;
constexpr int kWidth = 136;

// One page of the printout, as table printing writes it (frame, Cyrillic names, numbers).
std::string page(int n) {
    std::string out;
    std::string top = std::string("╔"_cp), row;
    for (int i = 0; i < kWidth - 2; ++i) top += "═"_cp;
    out += top + std::string("╗"_cp) + "\r\n";
    for (int l = 1; l < kLines - 1; ++l) {
        char num[64];
        std::snprintf(num, sizeof num, " %6d │ %12.2f │ ", n * kLines + l, (n * 7919 + l) * 1.37);
        row = std::string("║ Иванова Галина Михайловна │ Екатеринбург │"_cp) + pc::utf8_to_cp866(num);
        while (row.size() < kWidth - 1) row += row.size() % 12 == 0 ? "│"_cp : " ";
        out += row + std::string("║"_cp) + "\r\n";
    }
    std::string bottom = std::string("╚"_cp);
    for (int i = 0; i < kWidth - 2; ++i) bottom += "═"_cp;
    return out + bottom + std::string("╝"_cp) + "\r\n\f";
}

long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

// One way of printing: its time, the memory after a tenth of the pages and at the end, and
// the size of what it wrote.
struct Result {
    double t0 = now();
    double seconds = 0;
    long rss_tenth = 0, rss_end = 0;
    uintmax_t bytes = 0;
    void after_page(int p, int pages) {
        if (p == pages / 10) rss_tenth = rss_kib();
    }
    Result& done(const std::string& out) {
        seconds = now() - t0;
        rss_end = rss_kib();
        std::error_code ec;
        bytes = std::filesystem::file_size(out, ec);
        return *this;
    }
};

// The printout through LPT1 set as `setting`, byte by byte as the programs send it.
Result through_port(const std::string& setting, const std::string& out, int pages) {
    std::filesystem::remove(out);
    setenv("PC_LPT1", setting.c_str(), 1);
    pc::printer_reset_for_tests();
    Result r;
    std::string head = "\x1b\x33\x24\x0f";
    for (unsigned char c : head) pc::printer_output(0, c);
    for (int p = 0; p < pages; ++p) {
        for (unsigned char c : page(p)) pc::printer_output(0, c);
        r.after_page(p, pages);
    }
    pc::printer_flush(0);
    return r.done(out);
}

// The page library alone, the printout fed to it a page at a time.
Result drawn(const std::string& out, int pages) {
    Result r;
    int fd = ::open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    std::unique_ptr<pc::PageJob> job = paper::pdf_job(fd, paper::kA4);
    if (!job) return r;
    job->write("\x1b\x33\x24\x0f");
    for (int p = 0; p < pages; ++p) {
        job->write(page(p));
        r.after_page(p, pages);
    }
    job->finish();
    job.reset();
    ::close(fd);
    return r.done(out);
}

// The reference: each line of the same printout drawn by a pango layout of its own.
Result with_layouts(const std::string& out, int pages) {
    Result r;
    cairo_surface_t* s = cairo_pdf_surface_create(out.c_str(), 595.276, 841.89);
    cairo_t* cr = cairo_create(s);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans Mono 7");
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    for (int p = 0; p < pages; ++p) {
        std::string text = page(p);
        int y = 0;
        for (size_t at = 0, nl; (nl = text.find("\r\n", at)) != std::string::npos; at = nl + 2, ++y) {
            std::string line = pc::cp866_to_utf8(text.substr(at, nl - at));
            pango_layout_set_text(layout, line.c_str(), static_cast<int>(line.size()));
            cairo_move_to(cr, 10, 36 + 12 * y);
            pango_cairo_show_layout(cr, layout);
        }
        cairo_show_page(cr);
        r.after_page(p, pages);
    }
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return r.done(out);
}

void report(const char* what, const Result& r, int pages) {
    std::printf("%-34s %8.2f s %8.0f pages/s %9.1f MB   RSS %6.1f MB at 1/10, %6.1f MB at the end\n", what,
                r.seconds, pages / r.seconds, r.bytes / 1e6, r.rss_tenth / 1024.0, r.rss_end / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    int pages = argc > 1 ? std::atoi(argv[1]) : 1000;
    std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string();
    pc::machine_start_headless("");
    paper::paper_connect();
    std::printf("a table printout of %d pages, %d lines of %d condensed characters each\n", pages, kLines, kWidth);
    report("the page library alone", drawn(dir + "/drawn.pdf", pages), pages);
    report("file: printer (the bytes alone)", through_port("file:" + dir + "/bench.prn", dir + "/bench.prn", pages),
           pages);
    report("pdf: printer", through_port("pdf:" + dir + "/bench.pdf", dir + "/bench.pdf", pages), pages);
    report("a pango layout per line", with_layouts(dir + "/layouts.pdf", pages), pages);
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    std::printf("peak resident memory of the run: %.1f MB\n", ru.ru_maxrss / 1024.0);
    for (const char* f : {"/bench.prn", "/bench.pdf", "/drawn.pdf", "/layouts.pdf"}) std::filesystem::remove(dir + f);
    return 0;
}
