#pragma once
// The scenario script's language: a line split into words, the kinds of argument a command
// takes (with their ranges), and the check that turns a line into the command's values or
// a script error. `dustline sim` (app/commands/Sim.cpp) holds the table of commands.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::script {

// What a line of the script got wrong: its number, and what was wrong as one line of
// printable text.
struct Error {
    int line;
    std::string what;
};

// One command line, split into words; `rest` is the verbatim text after the first word.
struct Line {
    int number = 0;
    std::vector<std::string> words;
    std::string rest;
};

// Splits one raw line of the script; nothing for a blank line or a comment. A command for
// which `takesRest` is true keeps the rest of its line verbatim ('#' included).
std::optional<Line> Split(const std::string& raw, int number,
                          const std::function<bool(std::string_view command)>& takesRest);

// What one argument of a command takes.
struct Arg {
    enum class Kind {
        Word,     // any word
        Choice,   // one of `choices`
        Integer,  // a decimal integer from `min` to `max`
        Seconds,  // a finite number from `min` to `max`
        Number,   // a finite number from `min` to `max`, named in its errors
        Rest,     // the rest of the line, verbatim (it may be empty)
    };
    Kind kind = Kind::Word;
    std::string name;                  // as the usage shows it: KEY, N, THROTTLE
    std::vector<std::string> choices;  // Choice
    double min = 0, max = 0;           // Integer, Seconds, Number
    std::string what;                  // Integer, Seconds: what a refused word "is not"
    bool showsChoices = false;         // the usage shows the choices (on|off), not the name
    bool optional = false;
    std::optional<std::string> fallback;  // an optional argument's value when it is left out
};

Arg Word(std::string name);
// The usage shows the words themselves: `on|off`.
Arg OneOf(std::initializer_list<std::string> choices);
// The usage shows the name: `UNIT`.
Arg OneOf(std::string name, std::initializer_list<std::string> choices);
// A 32-bit integer; a refused word "is not" `what` ("a level index").
Arg Int32(std::string name, std::string what);
// An integer from 0 to `max`; a refused word is not `what` from 0 to `max`.
Arg Count(std::string name, std::string what, long long max);
// A number of seconds from 0 to `max`.
Arg Seconds(std::string name, double max);
// A number from `min` to `max`; its errors name it.
Arg Number(std::string name, double min, double max);
Arg Rest(std::string name);
// `arg` may be left out; it is then `fallback` where one is given, else absent.
Arg Optional(Arg arg, std::optional<std::string> fallback = std::nullopt);

// As the command list shows a command: `drive THROTTLE STEER [BRAKE]`, `ghost on|off`.
std::string Usage(std::string_view command, const std::vector<Arg>& args);

// A line checked against its command's arguments: each argument's value.
class Call {
public:
    struct Value {
        bool given = false;   // in the line, or an optional argument's fallback
        std::string text;     // the word as written (Rest: the rest of the line)
        int choice = -1;      // Choice: the index of the word among the choices
        long long integer = 0;
        double number = 0;
    };
    Call(int line, std::vector<Value> values) : line_(line), values_(std::move(values)) {}

    int line() const { return line_; }
    bool Given(std::size_t i) const { return i < values_.size() && values_[i].given; }
    // Of an argument the command does not have: empty, -1, 0.
    const std::string& Text(std::size_t i) const { return At(i).text; }
    int Choice(std::size_t i) const { return At(i).choice; }
    long long Integer(std::size_t i) const { return At(i).integer; }
    double Number(std::size_t i) const { return At(i).number; }
    float Float(std::size_t i) const { return static_cast<float>(At(i).number); }

    // Ends the run with a script error on this line.
    [[noreturn]] void Fail(const std::string& what) const;

private:
    const Value& At(std::size_t i) const;
    int line_;
    std::vector<Value> values_;
};

// Checks the line's words against `args` (their count, then each in order) and gives their
// values; a script error (Error) names the first that is wrong.
Call Parse(const Line& line, const std::vector<Arg>& args);

// Throws the script error for `line`, its text made printable.
[[noreturn]] void Fail(int line, const std::string& what);

}  // namespace app::script
