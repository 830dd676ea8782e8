// qor: runs programs of procedure steps.
//   qor run PROGRAM [--work DIR] [--set OPTION=VALUE]... [--log FILE] [--messages FILE]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kernel/cli.h"
#include "kernel/platform.h"
#include "kernel/program.h"
#include "kernel/session.h"

int main(int argc, char** argv) {
    namespace platform = qor::kernel::platform;
    platform::init_standard_streams();
    // A file-size limit fails the write that reaches it (the step fails and
    // keeps its old outputs) rather than ending qor without a word.
    platform::keep_writes_beyond_file_limit();
    // The arguments in UTF-8, whatever the system hands the program.
    std::vector<std::string> args = platform::arguments(argc, argv);
    qor::kernel::CommandLine line;
    if (const int exit_status = qor::kernel::read_command_line(std::move(args), line); exit_status >= 0)
        return exit_status;
    const std::string& program_path = line.program_path;
    const std::string& work_dir = line.work_dir;
    const std::string& log_path = line.log_path;
    const std::string& messages_path = line.messages_path;
    const std::vector<std::string>& sets = line.sets;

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
            std::string work_folder, refused;
            if (!platform::folder_of(work_dir, work_folder, refused))
                return refuse("the work directory " + work_dir + " cannot be used: " + refused);
            std::error_code ec;
            if (!std::filesystem::is_directory(platform::path_of(work_folder), ec))
                return refuse("the work directory " + work_dir + " does not exist");

            std::string text, error;
            if (!qor::kernel::read_program_file(program_path, text, error)) return refuse(error);

            qor::kernel::Program program;
            if (!qor::kernel::parse_program(text, program, error)) return refuse(program_path + ": " + error);
            // Relative library folders are taken from the program's folder.
            const std::string program_dir = platform::utf8_of(platform::path_of(program_path).parent_path());
            if (!platform::folder_of(program_dir, program.base_dir, refused))
                return refuse("the folder " + program_dir + " of the program cannot be used: " + refused);

            session.work_dir = work_folder;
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
