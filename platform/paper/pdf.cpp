// Sheets drawn into a PDF with cairo: each run of characters as glyphs of DejaVu Sans Mono
// (loaded through pango) scaled to the run's pitch across and to the line's height up, with
// the characters' Unicode text beside them so the PDF reads back as printed. Each sheet is
// written out when it is ejected, so memory does not grow with the job.
#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/machine.h"
#include "platform/paper/paper.h"

namespace paper {
namespace {

// The typeface, its glyph for every CP866 code and its proportions, found once.
struct Face {
    cairo_font_face_t* face = nullptr;
    unsigned long glyph[256] = {};
    std::string utf8[256];
    double advance = 0.6;  // a character's width, in ems
    double ascent = 0.9;   // above the baseline, in ems
    double height = 1.2;   // ascent and descent, in ems
};

// DejaVu Sans Mono as fontconfig finds it through pango; the face stays loaded for the life of
// the program.
cairo_font_face_t* find_face() {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* ctx = pango_font_map_create_context(map);
    PangoFontDescription* desc = pango_font_description_from_string("DejaVu Sans Mono");
    pango_font_description_set_absolute_size(desc, 10 * PANGO_SCALE);
    PangoFont* font = pango_font_map_load_font(map, ctx, desc);
    pango_font_description_free(desc);
    g_object_unref(ctx);
    if (!font) return nullptr;
    cairo_scaled_font_t* sf = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font));
    if (!sf || cairo_scaled_font_status(sf) != CAIRO_STATUS_SUCCESS) return nullptr;
    return cairo_font_face_reference(cairo_scaled_font_get_font_face(sf));
}

// The glyph of every CP866 code and the proportions as the PDF will carry them: unhinted, taken
// at a large size.
void measure(Face& f) {
    constexpr double kSize = 1000;
    cairo_matrix_t size, ctm;
    cairo_matrix_init_scale(&size, kSize, kSize);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_scaled_font_t* big = cairo_scaled_font_create(f.face, &size, &ctm, options);
    cairo_font_options_destroy(options);
    cairo_font_extents_t fe;
    cairo_scaled_font_extents(big, &fe);
    f.ascent = fe.ascent / kSize;
    f.height = (fe.ascent + fe.descent) / kSize;
    for (int c = 0x20; c < 256; ++c) {
        f.utf8[c] = pc::cp866_to_utf8(std::string(1, static_cast<char>(c)));
        cairo_glyph_t* glyphs = nullptr;
        int n = 0;
        if (cairo_scaled_font_text_to_glyphs(big, 0, 0, f.utf8[c].data(), static_cast<int>(f.utf8[c].size()), &glyphs,
                                             &n, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS && n > 0)
            f.glyph[c] = glyphs[0].index;
        cairo_glyph_free(glyphs);
    }
    cairo_text_extents_t te;
    cairo_glyph_t m = {f.glyph['M'], 0, 0};
    cairo_scaled_font_glyph_extents(big, &m, 1, &te);
    if (te.x_advance > 0) f.advance = te.x_advance / kSize;
    cairo_scaled_font_destroy(big);
}

const Face* load_face() {
    static Face f;
    static bool tried = false;
    if (!tried) {
        tried = true;
        f.face = find_face();
        if (f.face) measure(f);
    }
    return f.face ? &f : nullptr;
}

class PdfJob final : public pc::PageJob, public Sheets {
public:
    PdfJob(int fd, SheetSize size, const Face& face) : fd_(fd), face_(face), printer_(size, *this) {
        surface_ = cairo_pdf_surface_create_for_stream(&PdfJob::write_out, this, size.width, size.height);
        cr_ = cairo_create(surface_);
        options_ = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    }
    ~PdfJob() override {
        for (auto& [pitch, font] : fonts_) cairo_scaled_font_destroy(font);
        cairo_font_options_destroy(options_);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    bool ok() const { return cairo_status(cr_) == CAIRO_STATUS_SUCCESS && !failed_; }

    bool write(std::string_view bytes) override {
        if (!ok()) return false;
        printer_.feed(bytes);
        return ok();
    }

    int finish() override {
        printer_.finish();
        if (pages_ == 0) return ok() ? 0 : -1;
        cairo_surface_finish(surface_);
        if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS || !flush_out()) return -1;
        return ok() ? pages_ : -1;
    }

    void draw(const Run& run) override {
        cairo_scaled_font_t* font = font_for(run.pitch);
        double baseline = run.y + face_.ascent * line_size();
        glyphs_.clear();
        clusters_.clear();
        utf8_.clear();
        for (size_t i = 0; i < run.text.size(); ++i) {
            uint8_t c = static_cast<uint8_t>(run.text[i]);
            const std::string& u = face_.utf8[c];
            glyphs_.push_back({face_.glyph[c], run.x + i * run.pitch, baseline});
            clusters_.push_back({static_cast<int>(u.size()), 1});
            utf8_ += u;
        }
        cairo_set_scaled_font(cr_, font);
        cairo_show_text_glyphs(cr_, utf8_.data(), static_cast<int>(utf8_.size()), glyphs_.data(),
                               static_cast<int>(glyphs_.size()), clusters_.data(), static_cast<int>(clusters_.size()),
                               static_cast<cairo_text_cluster_flags_t>(0));
        if (run.strike_twice) {  // the second strike, a little to the right: outlines only
            for (cairo_glyph_t& g : glyphs_) g.x += 0.3;
            cairo_glyph_path(cr_, glyphs_.data(), static_cast<int>(glyphs_.size()));
            cairo_set_line_width(cr_, 0.35);
            cairo_stroke(cr_);
        }
        if (run.underline) {
            double under = baseline + 0.12 * line_size();
            cairo_move_to(cr_, run.x, under);
            cairo_line_to(cr_, run.x + run.text.size() * run.pitch, under);
            cairo_set_line_width(cr_, 0.5);
            cairo_stroke(cr_);
        }
    }

    void eject() override {
        cairo_show_page(cr_);
        ++pages_;
    }

private:
    // The glyphs' height: ascent and descent fill the line, so frames join line to line.
    double line_size() const { return kLineHeight / face_.height; }

    cairo_scaled_font_t* font_for(double pitch) {
        auto it = fonts_.find(pitch);
        if (it != fonts_.end()) return it->second;
        cairo_matrix_t size, ctm;
        cairo_matrix_init(&size, pitch / face_.advance, 0, 0, line_size(), 0, 0);
        cairo_matrix_init_identity(&ctm);
        cairo_scaled_font_t* f = cairo_scaled_font_create(face_.face, &size, &ctm, options_);
        fonts_.emplace(pitch, f);
        return f;
    }

    // cairo writes the PDF in small pieces: they are gathered and written 64 KiB at a time.
    static cairo_status_t write_out(void* self, const unsigned char* data, unsigned int length) {
        auto* job = static_cast<PdfJob*>(self);
        job->out_.append(reinterpret_cast<const char*>(data), length);
        if (job->out_.size() >= kOutBuffer && !job->flush_out()) return CAIRO_STATUS_WRITE_ERROR;
        return CAIRO_STATUS_SUCCESS;
    }
    bool flush_out() {
        size_t done = 0;
        while (done < out_.size()) {
            ssize_t n = ::write(fd_, out_.data() + done, out_.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed_ = true;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        out_.clear();
        return true;
    }

    static constexpr size_t kOutBuffer = 64 * 1024;
    int fd_;
    const Face& face_;
    Printer printer_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    cairo_font_options_t* options_ = nullptr;
    std::map<double, cairo_scaled_font_t*> fonts_;
    std::vector<cairo_glyph_t> glyphs_;
    std::vector<cairo_text_cluster_t> clusters_;
    std::string utf8_;
    std::string out_;
    bool failed_ = false;
    int pages_ = 0;
};

std::unique_ptr<pc::PageJob> job_with_setting(int fd) { return pdf_job(fd, sheet_setting()); }

}  // namespace

SheetSize sheet_setting() {
    std::string s = pc::setting("PC_PAPER");
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    SheetSize size = s.rfind("letter", 0) == 0 ? kLetter : kA4;
    return s.ends_with("-landscape") ? sideways(size) : size;
}

std::unique_ptr<pc::PageJob> pdf_job(int fd, SheetSize size) {
    const Face* face = load_face();
    if (!face) return nullptr;
    auto job = std::make_unique<PdfJob>(fd, size, *face);
    if (!job->ok()) return nullptr;
    return job;
}

void paper_connect() { pc::printer_use_pages(&job_with_setting); }

}  // namespace paper

#if defined(__SANITIZE_ADDRESS__)
// Fontconfig keeps its caches of fonts and patterns until the process ends; the leak checker
// of the sanitizer builds is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
