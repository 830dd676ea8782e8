// Programs: statements ended by ';' with /* */ and '* ...;' comments.
// LIBNAME name 'directory';  OPTIONS name=value ...;  PROC name ...; ... RUN;
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/session.h"

namespace qor::kernel {

class Session;

struct ProgramStatement {
    std::string text;  // without the ';', comments removed, trimmed
    int line = 0;      // line of its first character
    int column = 1;    // column of its first character
};

struct ProgramItem {
    enum class Kind { Libname, Options, Step } kind;
    int line = 0;
    std::string name;                                    // libref, or procedure keyword
    std::string value;                                   // directory
    std::vector<std::pair<std::string, std::string>> options;
    std::string step_text;                               // the step's statements, each ended by ';'
    std::vector<StatementPlace> step_places;             // where each statement of step_text begins
};

struct Program {
    std::vector<ProgramItem> items;
    std::string base_dir;  // relative library directories are taken from here
};

// The largest program file qor reads.
inline constexpr std::uintmax_t kMaxProgramBytes = 64u << 20;

// Reads a program file into text. A program must be a regular file of at
// most max_bytes; false with error (the reason, naming the file) otherwise.
bool read_program_file(const std::string& path, std::string& text, std::string& error,
                       std::uintmax_t max_bytes = kMaxProgramBytes);

// Splits program text into statements. Returns false with error on an
// unterminated comment or quote.
bool split_statements(const std::string& text, std::vector<ProgramStatement>& out, std::string& error);

// Parses program text; false with a message naming the line on error. An
// OPTIONS value the option store would refuse is such an error, so a
// program with one runs no step at all.
bool parse_program(const std::string& text, Program& program, std::string& error);

// Runs a parsed program. Returns the exit status: 0 every step ended with 0
// or 4, 1 some step ended above 4, 2 the program could not be used.
int run_program(Session& session, const Program& program);

}  // namespace qor::kernel
