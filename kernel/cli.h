// The command line of qor, read in a unit of its own (kernel/cli.cpp) so
// that the command-line library is compiled once, apart from the kernel.
#pragma once

#include <string>
#include <vector>

namespace qor::kernel {

struct CommandLine {
    std::string program_path;
    std::string work_dir = ".";
    std::string log_path;
    std::string messages_path;
    std::vector<std::string> sets;  // OPTION=VALUE, in order
};

// Reads args (UTF-8, args[0] the program) into *out. Returns -1 when the
// program should go on, else the exit status (help printed: 0; an unknown
// subcommand or a wrong argument, said on standard error: 2).
int read_command_line(std::vector<std::string> args, CommandLine& out);

}  // namespace qor::kernel
