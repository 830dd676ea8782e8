// qor: runs programs of procedure steps.
//   qor run PROGRAM [--work DIR] [--set OPTION=VALUE]... [--log FILE] [--messages FILE]
#include <cstdio>
#include <fstream>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "kernel/program.h"
#include "kernel/session.h"

int main(int argc, char** argv) {
    CLI::App app{"qor: runs programs of KALMARKS and VELDRANIX procedure steps"};
    app.require_subcommand(1);
    CLI::App* run = app.add_subcommand("run", "Run a program file");
    std::string program_path, work_dir = ".", log_path, messages_path;
    std::vector<std::string> sets;
    run->add_option("PROGRAM", program_path, "Program file")->required();
    run->add_option("--work", work_dir, "Directory of the WORK library (one-level data set names)");
    run->add_option("--set", sets, "Set a system option, OPTION=VALUE (repeatable)");
    run->add_option("--log", log_path, "Write the log to this file instead of standard error");
    run->add_option("--messages", messages_path, "Write every issued message as a JSON line to this file");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    std::FILE* log_file = nullptr;
    if (!log_path.empty()) {
        log_file = std::fopen(log_path.c_str(), "w");
        if (log_file == nullptr) {
            std::fprintf(stderr, "ERROR: cannot write log file %s\n", log_path.c_str());
            return 2;
        }
    }

    int status = 2;
    {
        qor::kernel::Session session;
        qor::kernel::Log& log = session.log();
        if (log_file != nullptr) log.set_stream(log_file);
        // Why a program or a command line cannot be used goes to the log and
        // the messages file like every other message.
        const auto refuse = [&](const std::string& why) {
            log.issue_values(9000, 9, {qor::kernel::MsgValue{'s', 0, 0.0, why}});
            return 2;
        };
        status = [&]() -> int {
            if (!messages_path.empty() && !log.open_messages_file(messages_path))
                return refuse("cannot write messages file " + messages_path);
            if (!std::filesystem::is_directory(work_dir))
                return refuse("the work directory " + work_dir + " does not exist");

            // A directory opens like a file and reads as nothing: it would
            // pass for an empty program.
            std::error_code ec;
            if (std::filesystem::is_directory(program_path, ec))
                return refuse(program_path + " is a directory, not a program file");
            std::ifstream in(program_path, std::ios::binary);
            if (!in) return refuse("cannot read program " + program_path);
            std::stringstream ss;
            ss << in.rdbuf();
            if (in.bad()) return refuse("cannot read program " + program_path);

            qor::kernel::Program program;
            std::string error;
            if (!qor::kernel::parse_program(ss.str(), program, error)) return refuse(program_path + ": " + error);
            program.base_dir = std::filesystem::path(program_path).parent_path().string();

            session.work_dir = work_dir;
            for (const auto& s : sets) {
                const auto eq = s.find('=');
                const std::string why = eq == std::string::npos
                                            ? "--set needs OPTION=VALUE"
                                            : session.options().set(s.substr(0, eq), s.substr(eq + 1));
                if (!why.empty()) return refuse("--set " + s + ": " + why);
            }
            return qor::kernel::run_program(session, program);
        }();
        log.close_messages_file();
    }
    if (log_file != nullptr) std::fclose(log_file);
    return status;
}
