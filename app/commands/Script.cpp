/*
 * Turns one raw script line into checked, typed values. Split cuts the line into words, and Parse
 * matches them by position against a list of Arg descriptions, reading each into a Value that the
 * Call then hands out by index. The small builder functions make those descriptions, which also
 * feed the usage text and the error messages. Whatever is wrong ends in Fail, which throws an
 * Error, so a Call exists only for a line that passed. Nothing is kept between lines.
 */
#include "app/commands/Script.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>

#include "engine/Portable.h"

namespace app::script {

namespace {

// Adds to the list without clearing it, so the command stays at index 0. Runs of blanks count as
// one separator.
void AppendWords(const std::string& text, std::vector<std::string>& words) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) words.push_back(word);
}

// The whole word must be used up: "12x" stops at the x and is refused, as are an empty word, a
// leading + and a value too large for long long.
bool ParseInteger(const std::string& s, long long& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// A whole word that is a finite number.
bool ParseNumber(const std::string& s, double& out) {
    // NaN has to be refused here: it compares false with both bounds and would slip through the
    // range tests in Read.
    auto [p, ec] = engine::FromChars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

// A number as a range shows it: 1, -1, 1e+06.
std::string Short(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// What an error line echoes of the script stays one line of printable text: control and
// non-ASCII bytes (NUL, escape sequences, binary) are written as \xNN, a backslash as \\,
// and a very long text is cut.
std::string Printable(std::string_view text) {
    constexpr std::size_t kMaxLength = 400;
    std::string out;
    // The cut counts bytes of input, not of output: 400 control bytes become 1600 characters
    // before the dots. Reading them as unsigned keeps bytes from 0x80 up from turning negative.
    for (unsigned char c : text.substr(0, kMaxLength)) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > kMaxLength) out += "...";
    return out;
}

// Looks at the last argument only, so a Rest argument must stand at the end of its list.
bool TakesRest(const std::vector<Arg>& args) { return !args.empty() && args.back().kind == Arg::Kind::Rest; }

// Gives a count, not positions. As Parse fills arguments from the left, optional ones must follow
// the required ones.
std::size_t Required(const std::vector<Arg>& args) {
    std::size_t n = 0;
    for (const Arg& a : args) n += !a.optional && a.kind != Arg::Kind::Rest;
    return n;
}

// "takes one argument", "takes 2 to 3 arguments"; a command that takes the rest of its line
// names what it takes: "takes a key and a text".
std::string Takes(const std::vector<Arg>& args) {
    if (TakesRest(args)) {
        std::string text;
        for (const Arg& a : args) {
            if (!text.empty()) text += " and ";
            text += "a ";
            for (char c : a.name) text += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return "takes " + text;
    }
    // With two required arguments and one optional, min is 2 and max 3, which gives "takes 2 to 3
    // arguments".
    const std::size_t min = Required(args), max = args.size();
    if (max == 0) return "takes no argument";
    if (min == max) return min == 1 ? "takes one argument" : "takes " + std::to_string(min) + " arguments";
    return "takes " + std::to_string(min) + " to " + std::to_string(max) + " arguments";
}

// The rest of the line after the first `before` words, less the blank that parts it from them.
std::string RestAfter(const Line& line, std::size_t before) {
    if (before == 0) return line.rest;
    std::size_t at = 0;
    // Starts at word 1 because `rest` does not hold the command. Each search begins behind the
    // previous find, so repeated words match in turn: in "a a b" with one word to skip, the first
    // a is passed and "a b" remains.
    for (std::size_t i = 1; i <= before && i < line.words.size(); ++i) {
        const std::size_t found = line.rest.find(line.words[i], at);
        if (found == std::string::npos) return {};
        at = found + line.words[i].size();
    }
    std::string text = line.rest.substr(at);
    // Only one blank goes; further ones belong to the text, so "k  v" after k gives " v".
    if (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.erase(0, 1);
    return text;
}

// One word's value as `arg` takes it, or a script error.
Call::Value Read(int number, const Arg& arg, const std::string& word) {
    Call::Value v;
    v.given = true;
    v.text = word;
    switch (arg.kind) {
        case Arg::Kind::Word:
        case Arg::Kind::Rest:
            break;
        case Arg::Kind::Choice: {
            std::string list;
            for (std::size_t i = 0; i < arg.choices.size(); ++i) {
                // The match is exact, case included. The list grows with each miss, so it is
                // complete by the time the error needs it.
                if (word == arg.choices[i]) {
                    v.choice = static_cast<int>(i);
                    return v;
                }
                list += (i > 0 ? "|" : "") + arg.choices[i];
            }
            Fail(number, "'" + word + "' is not one of " + list);
        }
        case Arg::Kind::Integer:
            if (!ParseInteger(word, v.integer) || static_cast<double>(v.integer) < arg.min ||
                static_cast<double>(v.integer) > arg.max)
                Fail(number, "'" + word + "' is not " + arg.what);
            break;
        case Arg::Kind::Seconds:
            if (!ParseNumber(word, v.number) || v.number < arg.min || v.number > arg.max)
                Fail(number, "'" + word + "' is not " + arg.what);
            break;
        case Arg::Kind::Number:
            // Two separate errors: with bounds -1 and 1, the word "x" is not a number, while "2"
            // is out of its range -1..1.
            if (!ParseNumber(word, v.number)) Fail(number, arg.name + " '" + word + "' is not a number");
            if (v.number < arg.min || v.number > arg.max)
                Fail(number, arg.name + " " + word + " is out of its range " + Short(arg.min) + ".." + Short(arg.max));
            break;
    }
    return v;
}

}  // namespace

std::optional<Line> Split(const std::string& raw, int number,
                          const std::function<bool(std::string_view command)>& takesRest) {
    std::string text = raw;
    // A script with Windows line ends leaves a carriage return here, which would otherwise stick
    // to a verbatim rest.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text[first] == '#') return std::nullopt;
    Line line;
    line.number = number;
    const auto end = text.find_first_of(" \t", first);
    line.words.push_back(text.substr(first, end == std::string::npos ? std::string::npos : end - first));
    std::string tail = end == std::string::npos ? std::string() : text.substr(end + 1);
    // Asked before any '#' is looked for, since the answer decides whether it is text or a
    // comment. Elsewhere a '#' cuts even inside a word: "wait 5#x" leaves "wait" and "5".
    if (takesRest(line.words[0])) {
        line.rest = tail;  // the last argument is the rest of the line, verbatim
    } else if (auto hash = tail.find('#'); hash != std::string::npos) {
        tail.erase(hash);
    }
    // Words of a verbatim rest are listed as well; RestAfter needs them to find where the earlier
    // arguments end.
    AppendWords(tail, line.words);
    return line;
}

Arg Word(std::string name) {
    Arg a;
    a.name = std::move(name);
    return a;
}

// The name can stay empty because the usage prints the choices in its place.
Arg OneOf(std::initializer_list<std::string> choices) {
    Arg a = OneOf("", choices);
    a.showsChoices = true;
    return a;
}

Arg OneOf(std::string name, std::initializer_list<std::string> choices) {
    Arg a = Word(std::move(name));
    a.kind = Arg::Kind::Choice;
    a.choices = choices;
    return a;
}

Arg Int32(std::string name, std::string what) {
    Arg a = Word(std::move(name));
    a.kind = Arg::Kind::Integer;
    a.min = INT32_MIN;
    a.max = INT32_MAX;
    a.what = std::move(what);
    return a;
}

// The lower bound is the default 0. The range becomes part of the message, so "a count" with a max
// of 10 reads "is not a count from 0 to 10".
Arg Count(std::string name, std::string what, long long max) {
    Arg a = Word(std::move(name));
    a.kind = Arg::Kind::Integer;
    a.max = static_cast<double>(max);
    a.what = what + " from 0 to " + std::to_string(max);
    return a;
}

Arg Seconds(std::string name, double max) {
    Arg a = Word(std::move(name));
    a.kind = Arg::Kind::Seconds;
    a.max = max;
    // The message shows max without its fraction, while the check uses max itself.
    a.what = "a number of seconds from 0 to " + std::to_string(static_cast<long long>(max));
    return a;
}

Arg Number(std::string name, double min, double max) {
    Arg a = Word(std::move(name));
    a.kind = Arg::Kind::Number;
    a.min = min;
    a.max = max;
    return a;
}

Arg Rest(std::string name) {
    Arg a = Word(std::move(name));
    a.kind = Arg::Kind::Rest;
    return a;
}

// The fallback is kept as text and goes through the same reading as a typed word, so it must
// itself be valid for `arg`.
Arg Optional(Arg arg, std::optional<std::string> fallback) {
    arg.optional = true;
    arg.fallback = std::move(fallback);
    return arg;
}

std::string Usage(std::string_view command, const std::vector<Arg>& args) {
    std::string text(command);
    for (const Arg& a : args) {
        std::string shown = a.name;
        if (a.showsChoices) {
            shown.clear();
            for (const std::string& c : a.choices) shown += (shown.empty() ? "" : "|") + c;
        }
        text += ' ' + (a.optional ? "[" + shown + "]" : shown);
    }
    return text;
}

const Call::Value& Call::At(std::size_t i) const {
    // Returned by reference, so it is static and outlives the call. Its defaults are what an index
    // past the end reads.
    static const Value none;
    return i < values_.size() ? values_[i] : none;
}

// Qualified because the member's name hides the free function.
void Call::Fail(const std::string& what) const { script::Fail(line_, what); }

Call Parse(const Line& line, const std::vector<Arg>& args) {
    // Relies on Split having put the command in the list; with no words at all the subtraction
    // would wrap round.
    const std::size_t given = line.words.size() - 1;
    // With a Rest argument there is no upper limit, since each word of its text counts here too.
    if (given < Required(args) || (!TakesRest(args) && given > args.size()))
        Fail(line.number, "'" + line.words[0] + "' " + Takes(args));
    std::vector<Call::Value> values;
    // Argument i is word i + 1. One left out without a fallback still gets an empty Value, so
    // indexes into the Call stay in step with `args`.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const Arg& arg = args[i];
        if (arg.kind == Arg::Kind::Rest) values.push_back(Read(line.number, arg, RestAfter(line, i)));
        else if (i < given) values.push_back(Read(line.number, arg, line.words[i + 1]));
        else if (arg.fallback) values.push_back(Read(line.number, arg, *arg.fallback));
        else values.emplace_back();
    }
    return Call(line.number, std::move(values));
}

// Script errors are thrown from here alone, so callers may put raw script words in the text and
// leave the escaping to this line.
void Fail(int line, const std::string& what) { throw Error{line, Printable(what)}; }

}  // namespace app::script
