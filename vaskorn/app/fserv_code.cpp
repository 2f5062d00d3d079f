// The access code of the file service (Ctrl-F1) and encoding and decoding files with it
// (Ctrl-F2, Ctrl-F3).
//
// The personal password of the installation is kept only as a salted hash (libsodium's
// password hashing, Argon2id) in "FServ10.Pwd" in the home directory: one line, the hash string
// as libsodium writes it. The first time a code is set on an installation without one, the
// password given (twice) becomes the installation's; removing the file lets a new one be given.
// The password is typed into a masked field, and the access code (the shift that encodes files)
// into a field of digits, that read the keyboard directly, not through the input unit, so a
// demonstration recording never holds either and a replay waits for them to be typed.
#include <sodium.h>

#include <memory>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "vaskorn/app/fserv.h"
#include "vaskorn/app/fserv_internal.h"
#include "vaskorn/textlib/console.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/message.h"
#include "vaskorn/textlib/textwindow.h"

namespace vaskorn::fserv {
namespace {

constexpr int kPasswordWidth = 10;
constexpr int kCodeWidth = 4;

bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A field whose keys come straight from the keyboard: a masked one shows each character as "*"
// and takes any, the other shows its digits and takes digits only. Backspace takes the last one
// back; Enter ends the entry, ESC cancels it (and clears the text). A text given beforehand is
// replaced by the first character typed.
bool ReadDirect(std::string_view prompt, int width, bool masked, std::string& text) {
    std::unique_ptr<TextWindow> box = OpenEntryBox(prompt, 15);
    bool untouched = !text.empty();
    for (;;) {
        std::string shown = masked ? std::string(text.size(), '*') : text;
        shown.resize(width, ' ');
        box->WriteBothAttr(6, 3, shown, 0x0F);
        uint16_t key = pc::kbd_read();
        uint8_t c = key & 0xFF;
        if (c == 0) continue;  // extended keys play no part
        if (c == 27) {
            sodium_memzero(text.data(), text.size());
            text.clear();
            box->Close();
            return false;
        }
        if (c == 13) break;
        bool takes = c >= 32 && (masked || (c >= '0' && c <= '9'));
        if (untouched && (takes || c == 8)) text.clear();
        untouched = untouched && !takes && c != 8;
        if (c == 8) {
            if (!text.empty()) text.pop_back();
        } else if (takes && static_cast<int>(text.size()) < width) {
            text += static_cast<char>(c);
        }
    }
    box->Close();
    return true;
}

bool ReadSecret(std::string_view prompt, std::string& secret) {
    secret.clear();
    return ReadDirect(prompt, kPasswordWidth, true, secret);
}

// A password for an installation that has none: given twice, its hash is stored.
bool SetNewPassword(Session& s) {
    std::string first, second;
    if (!ReadSecret("Задайте личный пароль "_cp, first) || first.empty()) return false;
    bool again = ReadSecret("Повторите личный пароль "_cp, second);
    bool same = again && second == first;
    sodium_memzero(second.data(), second.size());
    if (!again) return false;
    if (!same) {
        sodium_memzero(first.data(), first.size());
        ShowMessage("Пароли не совпадают"_cp);
        return false;
    }
    std::string hash = HashPassword(first);
    sodium_memzero(first.data(), first.size());
    if (hash.empty() || !WritePasswordHash(s.passwordPath, hash)) {
        ShowMessage(" Ошибка дисковой операции "_cp);
        return false;
    }
    return true;
}

// The personal password before the first code of a run: false when cancelled. A wrong one ends
// the program.
bool CheckPassword(Session& s) {
    if (pc::dos_get_attributes(s.passwordPath) == -pc::kErrFileNotFound) return SetNewPassword(s);
    // A setting that cannot be read or holds no hash is never taken for a missing one (which
    // would let a new password replace it), nor for a wrong entry.
    std::string stored = ReadPasswordHash(s.passwordPath);
    if (!HashIsValid(stored)) {
        ShowMessage("Испорчен файл личного пароля FServ10.Pwd"_cp);
        return false;
    }
    std::string typed;
    if (!ReadSecret("Введите личный пароль "_cp, typed) || typed.empty()) return false;
    bool ok = PasswordMatches(stored, typed);
    sodium_memzero(typed.data(), typed.size());
    if (ok) return true;
    ConsoleReset(0x07);
    EndProgram(1);
}

}  // namespace

std::string HashPassword(std::string_view password) {
    if (!SodiumReady()) return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return out;
}

bool HashIsValid(std::string_view stored) {
    if (!SodiumReady() || stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    std::string hash(stored);
    return crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != -1;
}

bool PasswordMatches(std::string_view stored, std::string_view password) {
    if (!SodiumReady() || stored.empty() || stored.size() >= crypto_pwhash_STRBYTES) return false;
    std::string hash(stored);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string ReadPasswordHash(const std::string& path) {
    std::string bytes;
    if (!ReadWhole(path, bytes, crypto_pwhash_STRBYTES + 2)) return {};
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
    return bytes;
}

bool WritePasswordHash(const std::string& path, const std::string& hash) { return WriteWhole(path, hash + "\r\n"); }

void AccessCode(Session& s) {
    def::FlushKeys();
    if (s.code == 0 && !CheckPassword(s)) return;
    std::string text = std::to_string(s.code);
    for (;;) {
        if (!ReadDirect("Введите код доступа "_cp, kCodeWidth, false, text)) return;
        if (text.empty()) {
            ShowMessage("Не числовое значение"_cp);
        } else if (long value = std::stol(text); value >= 256) {
            ShowMessage("Недопустимый код доступа"_cp);
        } else {
            s.code = static_cast<uint8_t>(value);
            return;
        }
    }
}

void CodeGroup(Session& s, bool encode) {
    if (s.code == 0) {
        ShowMessage("Неустановлен пароль и код доступа"_cp);
        return;
    }
    for (int i : s.group) {
        const Entry& e = s.entries[i];
        TextWindow w(20, 10, 60, 16, 1, 15);
        w.Frame(1, 1, w.width, w.height, 1, 0xCD);
        w.WriteText(3, 3, std::string(encode ? "Кодирование "_cp : "Декодирование "_cp) + e.name);
        w.Show();
        bool stopped = false;
        auto stop = [&stopped] {
            if (!def::KeyPressed()) return false;
            char c = def::ReadKey();
            if (c == 0) def::ReadKey();
            stopped = c == 27;
            return stopped;
        };
        Outcome r = ShiftFile(e.path, encode ? s.code : static_cast<uint8_t>(256 - s.code), stop);
        w.Close();
        if (r == Outcome::ReadFailed) ShowMessage(StreamFailureText(1));
        if (r == Outcome::WriteFailed) ShowMessage(StreamFailureText(2));
        if (r == Outcome::TempFailed) ShowMessage(" Ошибка кодирования "_cp);
        if (r != Outcome::Done) return;
    }
}

}  // namespace vaskorn::fserv
