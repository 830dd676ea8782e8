#include "kernel/cli.h"

#include <cstdio>

#include <CLI/CLI.hpp>

namespace qor::kernel {

int read_command_line(std::vector<std::string> args, CommandLine& out) {
    CLI::App app{"qor: runs programs of KALMARKS and VELDRANIX procedure steps"};
    app.require_subcommand(1);
    // Options begin with '-' on every system: "/data/x.qor" is a file name.
    app.allow_windows_style_options(false);
    CLI::App* run = app.add_subcommand("run", "Run a program file");
    run->add_option("PROGRAM", out.program_path, "Program file")->required();
    run->add_option("--work", out.work_dir, "Directory of the WORK library (one-level data set names)");
    run->add_option("--set", out.sets, "Set a system option, OPTION=VALUE (repeatable)");
    run->add_option("--log", out.log_path, "Write the log to this file instead of standard error");
    run->add_option("--messages", out.messages_path, "Write every issued message as a JSON line to this file");
    // A word where the subcommand belongs that is not one is said as such
    // ("qor help"), not as a missing subcommand.
    if (args.size() >= 2 && args[1][0] != '-' && args[1] != "run") {
        std::fprintf(stderr, "qor: unknown subcommand %s; the only subcommand is run (qor run PROGRAM, qor --help)\n",
                     args[1].c_str());
        return 2;
    }
    try {
        std::vector<char*> arg_pointers;
        for (std::string& a : args) arg_pointers.push_back(a.data());
        app.parse(static_cast<int>(arg_pointers.size()), arg_pointers.data());
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }
    return -1;
}

}  // namespace qor::kernel
