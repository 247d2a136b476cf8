#include "vcd_reader.h"

#include <cctype>
#include <map>

namespace tarvik {
namespace sim {

namespace {

// The longest token taken: a longer one is not a value change dump's.
constexpr std::size_t kMaxToken = 4096;

// A piece of the file as an error quotes it: control bytes as \xNN, and
// at most `most` bytes of it, so that no error runs on or writes raw bytes
// to a terminal.
std::string shown(const std::string &piece, std::size_t most) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t k = 0; k < piece.size() && k < most; ++k) {
        const unsigned char c = static_cast<unsigned char>(piece[k]);
        if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    // Not cut in the middle of a character: a lead byte or its tail goes too.
    if (piece.size() > most) {
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80) out.pop_back();
        if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0) out.pop_back();
        out += "...";
    }
    return out;
}

class Tokens {
public:
    explicit Tokens(const ByteSource &source) : source_(source) {}
    // The next whitespace-separated token; false at the end or on an error.
    bool next(std::string *token) {
        token->clear();
        for (;;) {
            int c = get();
            if (c < 0) {
                if (!token->empty()) return true;
                return false;
            }
            if (std::isspace(c)) {
                if (!token->empty()) return true;
                continue;
            }
            if (token->empty()) start_ = offset_;
            if (token->size() >= kMaxToken) {
                error = "a word longer than " + std::to_string(kMaxToken) + " characters at byte " +
                        std::to_string(offset_);
                return false;
            }
            if (c == 0) {
                error = "a NUL byte at byte " + std::to_string(offset_) + ": not a text file";
                return false;
            }
            token->push_back(static_cast<char>(c));
        }
    }
    std::uint64_t offset() const { return offset_; }
    // Where the last token began, counting the file's first byte as 1.
    std::uint64_t start() const { return start_; }
    std::string error;

private:
    int get() {
        if (at_ == filled_) {
            filled_ = source_(buffer_, sizeof buffer_);
            at_ = 0;
            if (filled_ == 0) return -1;
        }
        ++offset_;
        return static_cast<unsigned char>(buffer_[at_++]);
    }
    const ByteSource &source_;
    char buffer_[65536];
    std::size_t at_ = 0, filled_ = 0;
    std::uint64_t offset_ = 0, start_ = 0;
};

bool parse_u64(const std::string &s, std::uint64_t *value) {
    if (s.empty() || s.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// "1ns", "10 us", "100ps": femtoseconds per time unit, 0 when not one.
std::uint64_t timescale_fs(const std::string &text) {
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    std::uint64_t n = 0;
    if (!parse_u64(text.substr(0, digits), &n) || (n != 1 && n != 10 && n != 100)) return 0;
    std::string unit = text.substr(digits);
    while (!unit.empty() && unit[0] == ' ') unit.erase(0, 1);
    const struct {
        const char *name;
        std::uint64_t fs;
    } units[] = {{"s", 1000000000000000ull}, {"ms", 1000000000000ull}, {"us", 1000000000ull},
                 {"ns", 1000000ull},          {"ps", 1000ull},           {"fs", 1ull}};
    for (const auto &u : units) {
        if (unit == u.name) return n * u.fs;
    }
    return 0;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A name as given (--bits), lower case, with the space before a bit select
// dropped: "data [7]", as a declaration writes it, is the signal "data[7]".
std::string wanted_name(const std::string &given) {
    std::string out = lower(given);
    for (std::size_t at = out.find(" ["); at != std::string::npos; at = out.find(" [")) out.erase(at, 1);
    return out;
}

struct Var {
    unsigned width;
    std::string id, name;  // name with its bit select, if any, as "name[n]"
    std::string path;      // the scopes it is declared in and its name: "top.port.D0"
};

// Identifiers and names longer than this are refused: no reader needs them,
// and a file of many would otherwise take memory without bound.
constexpr std::size_t kMaxName = 1024;
constexpr std::size_t kMaxScopePath = 4096;
// The candidates kept for each signal looked for; beyond, only counted.
constexpr std::size_t kMaxCandidates = 8;

// The signals that could carry one line (or the vector): each distinct
// identifier once, the first few kept by their paths.
struct Candidates {
    std::vector<Var> kept;
    std::size_t more = 0;
    void add(const Var &v) {
        for (const Var &k : kept) {
            if (k.id == v.id) return;  // the same signal, declared again in another scope
        }
        if (kept.size() < kMaxCandidates) {
            kept.push_back(v);
        } else {
            ++more;
        }
    }
    std::size_t count() const { return kept.size() + more; }
    std::string paths() const {
        std::string out;
        for (const Var &k : kept) out += (out.empty() ? "" : ", ") + shown(k.path, 60);
        if (more > 0) out += " and " + std::to_string(more) + " more";
        return out;
    }
};

}  // namespace

VcdResult read_vcd_lines(const ByteSource &source, const VcdLines &lines, const VcdHistory &history) {
    VcdResult result;
    Tokens tokens(source);
    std::string t;
    const auto fail = [&](const std::string &what) {
        result.error = tokens.error.empty() ? what : tokens.error;
        return result;
    };
    const auto ambiguous = [&](const std::string &what) {
        result.ambiguous = true;
        return fail(what);
    };
    // ---- the header: declarations up to $enddefinitions ----------------
    // Only the signals that could be the ones looked for are kept: D0 ...
    // D7 (or the names given), and the 8-bit vectors.
    std::vector<std::string> wanted;
    if (!lines.bits.empty()) {
        if (lines.bits.size() != 8) return fail("--bits names " + std::to_string(lines.bits.size()) + " signals, not 8");
        for (const std::string &b : lines.bits) wanted.push_back(wanted_name(b));
    } else {
        for (int bit = 0; bit < 8; ++bit) wanted.push_back("d" + std::to_string(bit));
    }
    std::vector<Candidates> by_bit(8);
    Candidates vectors;
    if (lines.also.size() > 24) return fail("more than 24 further signals asked for");
    std::vector<std::string> also_wanted;
    for (const std::string &a : lines.also) also_wanted.push_back(wanted_name(a));
    std::vector<Candidates> by_also(lines.also.size());
    std::vector<std::string> scopes;
    std::size_t scope_chars = 0;
    std::string version;
    std::uint64_t declarations = 0;
    bool defined = false;
    // Some writers put a line of their own before the first declaration
    // (sigrok-cli: "META samplerate: ..."): words before it are passed over,
    // up to a few.
    unsigned skipped = 0;
    bool declared = false;
    while (!defined) {
        if (!tokens.next(&t)) {
            if (tokens.offset() == 0) return fail("the file is empty");
            return fail(declared ? "it ends inside its header (no $enddefinitions)"
                                 : "it holds no declaration ($...): not a value change dump");
        }
        if (t.empty() || t[0] != '$') {
            if (!declared && ++skipped <= 16) continue;
            return fail("'" + shown(t, 40) + "' at byte " + std::to_string(tokens.start()) +
                        " where a declaration ($...) belongs: not a value change dump");
        }
        declared = true;
        std::vector<std::string> words;
        const std::string keyword = t;
        for (;;) {
            if (!tokens.next(&t)) return fail("it ends inside its " + shown(keyword, 40) + " declaration");
            if (t == "$end") break;
            if (words.size() < 8) words.push_back(t);
        }
        if (keyword == "$enddefinitions") {
            defined = true;
        } else if (keyword == "$version") {
            for (const std::string &w : words) version += (version.empty() ? "" : " ") + w;
        } else if (keyword == "$timescale") {
            std::string text;
            for (const std::string &w : words) text += w;
            result.timescale_fs = timescale_fs(text);
            if (result.timescale_fs == 0) return fail("its timescale '" + shown(text, 40) + "' is not one of 1, 10 or 100 s ... fs");
        } else if (keyword == "$scope") {
            // $scope TYPE NAME $end
            const std::string name = words.size() >= 2 ? words[1] : "";
            scope_chars += name.size() + 1;
            if (name.size() > kMaxName || scope_chars > kMaxScopePath) {
                return fail("its scopes nest deeper than " + std::to_string(kMaxScopePath) + " characters of names");
            }
            scopes.push_back(name);
        } else if (keyword == "$upscope") {
            if (!scopes.empty()) {
                scope_chars -= scopes.back().size() + 1;
                scopes.pop_back();
            }
        } else if (keyword == "$var") {
            // $var TYPE SIZE ID REFERENCE [BIT-SELECT] $end
            std::uint64_t width = 0;
            if (words.size() < 4 || !parse_u64(words[1], &width) || width == 0 || width > 64) {
                return fail("a $var declaration that is not 'type size id name' before byte " +
                            std::to_string(tokens.offset()));
            }
            std::string name = words[3];
            if (words.size() >= 5 && words[4][0] == '[') name += words[4];
            if (words[2].size() > kMaxName || name.size() > kMaxName) {
                return fail("a signal's identifier or name longer than " + std::to_string(kMaxName) +
                            " characters before byte " + std::to_string(tokens.offset()));
            }
            if (++declarations > 100000) return fail("it declares more than 100000 signals");
            std::string path;
            for (const std::string &scope : scopes) path += scope + ".";
            path += name;
            const Var v{static_cast<unsigned>(width), words[2], name, path};
            const std::string low_name = lower(name), low_path = lower(path);
            for (int bit = 0; bit < 8; ++bit) {
                if (wanted[bit] == low_name || wanted[bit] == low_path) by_bit[bit].add(v);
            }
            for (std::size_t i = 0; i < also_wanted.size(); ++i) {
                if (v.width == 1 && (also_wanted[i] == low_name || also_wanted[i] == low_path)) by_also[i].add(v);
            }
            if (width == 8) vectors.add(v);
        }
    }
    if (result.timescale_fs == 0) result.timescale_fs = 1000000;  // no $timescale: 1 ns, the standard's default
    const bool tarvik_wrote_it = lower(version).compare(0, 6, "tarvik") == 0;

    // ---- which signals carry the eight lines --------------------------------
    // bit_of[id]: for a 1-bit signal, the line it carries; vector_id: an
    // 8-bit vector's id, its bits D7 ... D0 as written.
    std::map<std::string, int> bit_of;
    std::string vector_id;
    if (!lines.bits.empty()) {
        for (int bit = 0; bit < 8; ++bit) {
            const Candidates &c = by_bit[bit];
            if (c.count() == 0) return fail("it has no signal named '" + shown(lines.bits[bit], 80) + "'");
            if (c.count() > 1) {
                return ambiguous("the name '" + shown(lines.bits[bit], 80) + "' fits " + std::to_string(c.count()) +
                                 " signals (" + c.paths() + "): give it with its scopes, as --bits takes");
            }
            const Var &v = c.kept[0];
            if (v.width != 1) return fail("the signal '" + shown(lines.bits[bit], 80) + "' is " + std::to_string(v.width) + " bits wide, not 1");
            if (bit_of.count(v.id)) return fail("the signal '" + shown(lines.bits[bit], 80) + "' is named twice in --bits");
            bit_of[v.id] = bit;
        }
        result.signals = "signals";
        for (const std::string &b : lines.bits) result.signals += " " + b;
    } else {
        bool all = true;
        for (int bit = 0; bit < 8; ++bit) {
            std::size_t one_bit = 0;
            for (const Var &v : by_bit[bit].kept) one_bit += v.width == 1;
            if (by_bit[bit].count() > 1 && one_bit > 0) {
                return ambiguous("it declares D" + std::to_string(bit) + " " + std::to_string(by_bit[bit].count()) +
                                 " times (" + by_bit[bit].paths() +
                                 "): name the eight signals with their scopes in --bits");
            }
            if (one_bit != 1) all = false;
        }
        if (all) {
            for (int bit = 0; bit < 8; ++bit) bit_of[by_bit[bit].kept[0].id] = bit;
            result.signals = "signals D0-D7";
        } else {
            if (vectors.count() == 0) {
                return fail("it has neither signals named D0 ... D7 nor an 8-bit vector: name the eight "
                            "signals with --bits");
            }
            if (vectors.count() > 1) {
                return ambiguous("it has " + std::to_string(vectors.count()) + " 8-bit vectors (" + vectors.paths() +
                                 ") and no signals named D0 ... D7: name the eight signals with --bits");
            }
            vector_id = vectors.kept[0].id;
            result.signals = "the 8-bit vector " + vectors.kept[0].name;
        }
    }

    // The further signals: each where exactly one 1-bit signal fits it, and
    // none that already carries one of the eight.
    std::map<std::string, int> also_of;
    for (std::size_t i = 0; i < by_also.size(); ++i) {
        if (by_also[i].count() != 1 || bit_of.count(by_also[i].kept[0].id) || also_of.count(by_also[i].kept[0].id)) continue;
        also_of[by_also[i].kept[0].id] = static_cast<int>(i);
        result.also_found |= 1u << i;
    }

    // ---- the value changes ----------------------------------------------
    std::uint32_t also_value = 0, also_unknown = result.also_found;  // unknown until given
    // What `every` was last given: the levels known, and which were.
    std::uint8_t every_value = 0, every_known8 = 0;
    std::uint32_t every_also = 0, every_known = 0;
    std::uint8_t value = 0;
    std::uint8_t unknown = 0xFF;  // every line unknown until given
    std::uint8_t emitted_value = 0;
    bool emitted_known = false, started = false;
    std::uint64_t time = 0;
    bool timed = false;
    bool set_before_time = false;  // values given before the first time stamp
    std::string block;             // the $dumpvars (or $dumpall ...) block open, "" when none
    bool marked = false;           // the last thing read was tarvik's closing mark
    const auto to_ns = [&](std::uint64_t units, std::uint64_t *ns) {
        if (result.timescale_fs >= 1000000) {
            const std::uint64_t per = result.timescale_fs / 1000000;
            if (units > UINT64_MAX / per) return false;
            *ns = units * per;
        } else {
            *ns = units / (1000000 / result.timescale_fs);
        }
        return true;
    };
    // The lines at the time just ended, passed on when they changed.
    const auto flush = [&]() {
        std::uint64_t ns = 0;
        to_ns(time, &ns);
        const bool known = unknown == 0;
        if (history.every) {
            // Every line's level, where any of them changed.
            const std::uint8_t shown = static_cast<std::uint8_t>(value & ~unknown), known8 = static_cast<std::uint8_t>(~unknown);
            const std::uint32_t also_shown = also_value & ~also_unknown, known = result.also_found & ~also_unknown;
            if (!started || shown != every_value || known8 != every_known8 || also_shown != every_also ||
                known != every_known) {
                history.every(ns, shown, known8, also_shown, known);
                every_value = shown;
                every_known8 = known8;
                every_also = also_shown;
                every_known = known;
            }
        }
        if (!started) {
            if (history.start) history.start(ns, value, known);
            started = true;
        } else if (known != emitted_known || (known && value != emitted_value)) {
            if (history.change) history.change(ns, value, known);
        } else {
            return;
        }
        emitted_value = value;
        emitted_known = known;
    };
    const auto set_also = [&](int i, char level) {
        const std::uint32_t mask = 1u << i;
        if (level == '0' || level == '1') {
            also_unknown &= ~mask;
            also_value = level == '1' ? (also_value | mask) : (also_value & ~mask);
        } else {
            also_unknown |= mask;
        }
        if (!timed) set_before_time = true;
    };
    const auto set_bit = [&](int bit, char level) {
        const std::uint8_t mask = static_cast<std::uint8_t>(1u << bit);
        if (level == '0' || level == '1') {
            unknown = static_cast<std::uint8_t>(unknown & ~mask);
            value = static_cast<std::uint8_t>(level == '1' ? (value | mask) : (value & ~mask));
        } else {
            unknown = static_cast<std::uint8_t>(unknown | mask);
        }
        if (!timed) set_before_time = true;
    };
    while (tokens.next(&t)) {
        const char c = t[0];
        marked = false;
        if (c == '#') {
            std::uint64_t next = 0, ns = 0;
            if (!parse_u64(t.substr(1), &next) || !to_ns(next, &ns)) {
                return fail("the time stamp '" + shown(t, 40) + "' at byte " + std::to_string(tokens.start()) +
                            " is not a number of time units that fits in 64 bits of nanoseconds");
            }
            if (timed && next < time) {
                return fail("time goes back from " + std::to_string(time) + " to " + std::to_string(next) +
                            " at byte " + std::to_string(tokens.start()));
            }
            // Values given before the first time stamp are those at time 0.
            if ((timed && next != time) || (!timed && set_before_time && next > 0)) flush();
            time = next;
            timed = true;
        } else if (c == '$') {
            // $dumpvars, $dumpall, $dumpon, $dumpoff: value changes follow
            // as usual, up to their $end; a $comment is skipped to its $end.
            if (t == "$comment") {
                std::string words;
                bool closed = false;
                while (tokens.next(&t)) {
                    if (t == "$end") {
                        closed = true;
                        break;
                    }
                    if (words.size() < 64) words += (words.empty() ? "" : " ") + t;
                }
                if (!closed) {
                    if (!tokens.error.empty()) return fail(tokens.error);
                    return fail("it ends inside a $comment: the file was cut short");
                }
                marked = words == "end of dump";
            } else if (t == "$end") {
                if (block.empty()) {
                    return fail("a $end at byte " + std::to_string(tokens.start()) + " that closes nothing");
                }
                block.clear();
            } else if (t == "$dumpvars" || t == "$dumpall" || t == "$dumpon" || t == "$dumpoff") {
                if (!block.empty()) {
                    return fail("a " + t + " at byte " + std::to_string(tokens.start()) + " inside its " + block +
                                " block");
                }
                block = t;
            }
        } else if (c == '0' || c == '1' || c == 'x' || c == 'X' || c == 'z' || c == 'Z') {
            const auto it = bit_of.find(t.substr(1));
            if (t.size() < 2) return fail("a value change without a signal at byte " + std::to_string(tokens.start()));
            if (it != bit_of.end()) set_bit(it->second, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            if (!also_of.empty()) {
                const auto more = also_of.find(t.substr(1));
                if (more != also_of.end()) set_also(more->second, static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
        } else if (c == 'b' || c == 'B' || c == 'r' || c == 'R') {
            std::string id;
            if (!tokens.next(&id)) return fail("it ends in the middle of a value change");
            if ((c == 'b' || c == 'B') && id == vector_id) {
                // Bits as written, most significant first; missing leading
                // bits are 0 (or x/z when the first written is).
                const std::string bits = t.substr(1);
                for (int bit = 0; bit < 8; ++bit) {
                    char level = '0';
                    if (static_cast<std::size_t>(bit) < bits.size()) {
                        level = bits[bits.size() - 1 - static_cast<std::size_t>(bit)];
                    } else if (!bits.empty() && (bits[0] == 'x' || bits[0] == 'X' || bits[0] == 'z' || bits[0] == 'Z')) {
                        level = bits[0];
                    }
                    set_bit(bit, static_cast<char>(std::tolower(static_cast<unsigned char>(level))));
                }
            }
        } else {
            return fail("'" + shown(t, 40) + "' at byte " + std::to_string(tokens.start()) +
                        " is not a value change");
        }
    }
    if (!tokens.error.empty()) return fail(tokens.error);
    if (!block.empty()) return fail("it ends inside its " + block + " block: the file was cut short");
    // A dump of tarvik's names its last time stamp in its $version, which
    // survives conversion (fst2vcd keeps it, and drops comments).
    const std::size_t ends_at = version.find("(ends at #");
    if (tarvik_wrote_it && ends_at != std::string::npos) {
        std::uint64_t named = 0;
        bool digits = false;
        for (std::size_t k = ends_at + 10; k < version.size() && version[k] >= '0' && version[k] <= '9'; ++k) {
            digits = true;
            named = named > UINT64_MAX / 10 ? UINT64_MAX : named * 10 + static_cast<std::uint64_t>(version[k] - '0');
        }
        if (digits && (!timed || time != named)) {
            return fail("it was cut short: its $version says it ends at #" + std::to_string(named) +
                        ", and its last time stamp is " + (timed ? "#" + std::to_string(time) : std::string("none")));
        }
    } else if (tarvik_wrote_it && !marked) {
        return fail("it was cut short: tarvik ends every dump it writes with '$comment end of dump $end', and "
                    "this one, whose $version is tarvik's, has none");
    }
    flush();
    std::uint64_t ns = 0;
    to_ns(time, &ns);
    result.end_ns = ns;
    return result;
}

}  // namespace sim
}  // namespace tarvik
