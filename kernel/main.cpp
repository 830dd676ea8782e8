// qor: runs programs of procedure steps.
//   qor run PROGRAM [--work DIR] [--set OPTION=VALUE]... [--log FILE] [--messages FILE]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "kernel/platform.h"
#include "kernel/program.h"
#include "kernel/session.h"

int main(int argc, char** argv) {
    namespace platform = qor::kernel::platform;
    platform::init_standard_streams();
    // The arguments in UTF-8, whatever the system hands the program.
    std::vector<std::string> args = platform::arguments(argc, argv);
    CLI::App app{"qor: runs programs of KALMARKS and VELDRANIX procedure steps"};
    app.require_subcommand(1);
    // Options begin with '-' on every system: "/data/x.qor" is a file name.
    app.allow_windows_style_options(false);
    CLI::App* run = app.add_subcommand("run", "Run a program file");
    std::string program_path, work_dir = ".", log_path, messages_path;
    std::vector<std::string> sets;
    run->add_option("PROGRAM", program_path, "Program file")->required();
    run->add_option("--work", work_dir, "Directory of the WORK library (one-level data set names)");
    run->add_option("--set", sets, "Set a system option, OPTION=VALUE (repeatable)");
    run->add_option("--log", log_path, "Write the log to this file instead of standard error");
    run->add_option("--messages", messages_path, "Write every issued message as a JSON line to this file");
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

    std::FILE* log_file = nullptr;
    if (!log_path.empty()) {
        log_file = platform::open_file(log_path, "w");
        if (log_file == nullptr) {
            std::fprintf(stderr, "ERROR: cannot write log file %s\n", log_path.c_str());
            return 2;
        }
    }

    int status = 2;
    std::string log_error;  // why the log file could not be written in full
    {
        qor::kernel::Session session;
        qor::kernel::Log& log = session.log();
        if (log_file != nullptr) log.set_stream(log_file);
        // Why a program or a command line cannot be used goes to the log and
        // the messages file like every other message.
        const auto refuse = [&](const std::string& why) {
            log.issue_values(qor::msgid::kKernelError, {qor::kernel::MsgValue{'s', 0, 0.0, why}});
            return 2;
        };
        status = [&]() -> int {
            if (!messages_path.empty() && !log.open_messages_file(messages_path))
                return refuse("cannot write messages file " + messages_path);
            std::error_code ec;
            if (!std::filesystem::is_directory(platform::path_of(work_dir), ec))
                return refuse("the work directory " + work_dir + " does not exist");

            std::string text, error;
            if (!qor::kernel::read_program_file(program_path, text, error)) return refuse(error);

            qor::kernel::Program program;
            if (!qor::kernel::parse_program(text, program, error)) return refuse(program_path + ": " + error);
            program.base_dir = platform::utf8_of(platform::path_of(program_path).parent_path());

            session.work_dir = work_dir;
            for (const auto& s : sets) {
                const auto eq = s.find('=');
                const std::string why = eq == std::string::npos
                                            ? "--set needs OPTION=VALUE"
                                            : session.options().set(s.substr(0, eq), s.substr(eq + 1));
                if (!why.empty()) return refuse("--set " + s + ": " + why);
                if (const std::string unused = qor::kernel::Options::unused_words(s.substr(0, eq), s.substr(eq + 1));
                    !unused.empty())
                    session.log().issue_values(qor::msgid::kKernelWarning,
                                               {qor::kernel::MsgValue{'s', 0, 0.0, "--set " + s + ": " + unused}});
            }
            return qor::kernel::run_program(session, program);
        }();
        // A log or messages file that could not be written in full has lost
        // messages: said on standard error, and the run fails.
        if (!log.close_messages_file()) {
            std::fprintf(stderr, "ERROR: cannot write messages file %s: %s\n", messages_path.c_str(),
                         log.messages_write_error().c_str());
            status = 2;
        }
        log_error = log.log_write_error();
    }
    if (log_file != nullptr) {
        const bool failed = std::ferror(log_file) != 0;
        if (std::fclose(log_file) != 0 && log_error.empty()) log_error = std::strerror(errno);
        if (failed && log_error.empty()) log_error = "write failed";
        if (!log_error.empty()) {
            std::fprintf(stderr, "ERROR: cannot write log file %s: %s\n", log_path.c_str(), log_error.c_str());
            status = 2;
        }
    }
    return status;
}
