// Helpers shared by the engine's tests, over the platform's test kit: a scratch directory,
// whole-file reads and writes through the virtual PC's DOS, and engine reports taken by the
// test (the engine has no screen of its own: its tests answer its reports here).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/testkit.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"

namespace testkit {

// A fresh directory of the test (host paths), removed at the end.
class ScratchDir {
public:
    ScratchDir() : home_(pc::dos_full_path(".")) {}
    // Tests may make the directory current: the one current before comes back first.
    ~ScratchDir() { pc::dos_chdir(home_); }
    std::string file(const std::string& name) const { return dir_.host(name); }
    const std::string& path() const { return dir_.host(); }

private:
    std::string home_;
    pc::testkit::ScratchDir dir_;
};

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::string bytes;
    pc::testkit::read_file(path, &bytes);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    pc::testkit::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

inline uint32_t get32(const std::vector<uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t get16(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// Engine reports taken as text, laid out as the error window shows them: the number line, an
// empty line, the message and each context line (UTF-8, a line each). Each report is answered
// with Enter; one past the answers given ends the operation as a key wait without keys does
// (pc::ScriptExhausted). With `echo` each report also goes to standard error (a death test
// sees only that).
class Reports {
public:
    static void install(int answers, bool echo = false) {
        state() = State{answers, echo, -1, 0, {}};
        engine_set_error_reporter(&answer);
    }
    // The next report must carry `code` (pc::ExpectFailed otherwise).
    static void expect(int code) { state().expected = code; }
    static int count() { return state().count; }
    static const std::string& last() { return state().last; }

private:
    struct State {
        int answers = 0;
        bool echo = false;
        int expected = -1;
        int count = 0;
        std::string last;
    };
    static State& state() {
        static State s;
        return s;
    }
    static int answer(int code, std::string_view message, std::initializer_list<std::string_view> context) {
        State& s = state();
        std::string text = pc::cp866_to_utf8(engine_error_heading(code)) + "\n\n";
        if (!message.empty()) text += pc::cp866_to_utf8(message) + '\n';
        for (std::string_view c : context) text += pc::cp866_to_utf8(c) + '\n';
        s.last = text;
        if (s.echo) std::fputs(s.last.c_str(), stderr);
        if (s.expected >= 0 && code != s.expected)
            throw pc::ExpectFailed{"engine error " + std::to_string(code) + " where " + std::to_string(s.expected) +
                                   " was expected"};
        s.expected = -1;
        if (++s.count > s.answers) throw pc::ScriptExhausted{};
        return '\r';
    }
};

// A headless machine on which nothing is expected to fail: any engine error ends the test
// (as a key wait that finds no key).
inline void quiet_machine() {
    pc::machine_start_headless("");
    Reports::install(0);
}

// A headless machine that expects one engine error with `code`, answered with Enter.
// `shown()` tells whether it came.
class ExpectError {
public:
    explicit ExpectError(int code) {
        pc::machine_start_headless("");
        Reports::install(1);
        Reports::expect(code);
    }
    // True when the error was reported and answered, once.
    bool shown() { return Reports::count() == 1; }
};

// Collects the engine's reports instead of showing them: each as its code and context lines
// joined by '|' (CP866), answered with Enter.
class CaptureErrors {
public:
    CaptureErrors() : old_(engine_set_error_reporter(&record)) { log().clear(); }
    ~CaptureErrors() { engine_set_error_reporter(old_); }
    CaptureErrors(const CaptureErrors&) = delete;
    CaptureErrors& operator=(const CaptureErrors&) = delete;
    const std::vector<std::string>& reports() const { return log(); }

private:
    static std::vector<std::string>& log() {
        static std::vector<std::string> reports;
        return reports;
    }
    static int record(int code, std::string_view, std::initializer_list<std::string_view> context) {
        std::string line = std::to_string(code);
        for (std::string_view c : context) line += "|" + std::string(c);
        log().push_back(line);
        return '\r';
    }
    EngineErrorReporter old_;
};

// The engine, fresh for each test.
struct EngineFixture : ::testing::Test {
    void SetUp() override {
        quiet_machine();
        engine_shutdown();
        engine_init_default();
    }
    void TearDown() override {
        quiet_machine();
        engine_shutdown();
    }
    ScratchDir dir;
};

}  // namespace testkit
