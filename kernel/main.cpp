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

    // A directory opens like a file and reads as nothing: it would pass for
    // an empty program.
    std::error_code ec;
    if (std::filesystem::is_directory(program_path, ec)) {
        std::fprintf(stderr, "ERROR: %s is a directory, not a program file\n", program_path.c_str());
        return 2;
    }
    std::ifstream in(program_path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ERROR: cannot read program %s\n", program_path.c_str());
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
        std::fprintf(stderr, "ERROR: cannot read program %s\n", program_path.c_str());
        return 2;
    }

    qor::kernel::Program program;
    std::string error;
    if (!qor::kernel::parse_program(ss.str(), program, error)) {
        std::fprintf(stderr, "ERROR: %s: %s\n", program_path.c_str(), error.c_str());
        return 2;
    }
    program.base_dir = std::filesystem::path(program_path).parent_path().string();

    std::FILE* log_file = nullptr;
    if (!log_path.empty()) {
        log_file = std::fopen(log_path.c_str(), "w");
        if (log_file == nullptr) {
            std::fprintf(stderr, "ERROR: cannot write log file %s\n", log_path.c_str());
            return 2;
        }
    }
    if (!std::filesystem::is_directory(work_dir)) {
        std::fprintf(stderr, "ERROR: the work directory %s does not exist\n", work_dir.c_str());
        return 2;
    }

    int status;
    {
        qor::kernel::Session session;
        session.work_dir = work_dir;
        if (log_file != nullptr) session.log().set_stream(log_file);
        if (!messages_path.empty() && !session.log().open_messages_file(messages_path)) {
            std::fprintf(stderr, "ERROR: cannot write messages file %s\n", messages_path.c_str());
            return 2;
        }
        for (const auto& s : sets) {
            const auto eq = s.find('=');
            const std::string why = eq == std::string::npos ? "--set needs OPTION=VALUE"
                                                             : session.options().set(s.substr(0, eq), s.substr(eq + 1));
            if (!why.empty()) {
                std::fprintf(stderr, "ERROR: --set %s: %s\n", s.c_str(), why.c_str());
                return 2;
            }
        }
        status = qor::kernel::run_program(session, program);
        session.log().close_messages_file();
    }
    if (log_file != nullptr) std::fclose(log_file);
    return status;
}
