// The kernel session: the host object, its service tables and everything a
// program run keeps between steps (options, libraries, loaded modules,
// messages issued).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/return_codes.h"
#include "host/services.h"
#include "kernel/log.h"
#include "kernel/memory.h"
#include "kernel/options.h"

namespace qor::kernel {

// Thrown by host_step_exit; caught only around the procedure handler call.
struct StepExit {
    int32_t rc;
    int32_t flags;
};

struct LoadedModule;
struct ExtensionState;

// Where a statement of a step begins in its program (line and column).
struct StatementPlace {
    int32_t line = 0;
    int32_t column = 1;
};

// Per-step state the kernel keeps beside the run record.
struct StepState {
    std::string procedure;            // procedure keyword, upper case
    std::string text;                 // the step's statements as written
    std::vector<StatementPlace> statement_places;  // where each statement of text begins, when known
    int32_t exit_flags = 0;
    int32_t rc = 0;                   // the step's return code, set before the closers run
    int32_t kernel_rc = 0;            // raised by data errors the kernel found during the step
    std::vector<std::function<void()>> at_end;  // closers run when the step ends
    std::set<std::string> issued_once;  // messages a step gives only once
};

class Session {
public:
    Session();
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    HostObject* host() { return &host_; }
    Log& log() { return log_; }
    Options& options() { return options_; }
    Memory& memory() { return memory_; }

    // Installs the implementation of a service, type-checked against the list.
    template <typename Svc>
    void provide(typename Svc::type* fn) {
        tables_[Svc::table][Svc::slot] = reinterpret_cast<ServiceFn>(fn);
    }
    ServiceFn service(int table, int slot) const { return tables_[table][slot]; }
    bool used(int table) const { return used_[table] != 0; }

    // Runs one procedure step; returns its return code.
    // statement_places: where each statement of text begins in its program
    // (for messages that point at a place), when the text comes from one.
    int32_t run_step(const std::string& procedure, const std::string& text,
                     const std::vector<StatementPlace>& statement_places = {});
    // Runs body as a step without a module (kernel tests): the step's state,
    // pools and closers as for a procedure step; a body that returns ends
    // the step with 0.
    int32_t run_kernel_step(const std::string& procedure, const std::function<void()>& body);

    StepState* step() { return step_.get(); }

    // Turns the encoding descriptor on or off (kernel text comparison): off,
    // the host object's encoding record holds no descriptor.
    void set_nls_compare(bool on);
    // A NUL-terminated copy of text owned by the current step (or session).
    char* step_copy(const std::string& text);
    // Ends the running step for want of `bytes` of memory a service could
    // not hand back any other way: the kernel's memory-shortage message and
    // return code (outside a step only the message).
    void end_step_short_of_memory(int64_t bytes);

    // A callable handle made by host_callback_wrap: the routine and its
    // module. Handles live until the step ends (or, made outside a step,
    // until the next step ends or the session does).
    struct CallbackHandle {
        void* routine;
        void* module;
    };
    CallbackHandle* new_callback_handle(void* routine, void* module);
    std::size_t callback_handles() const { return callback_handles_.size(); }

    // Libraries: libref (upper case) -> directory.
    std::map<std::string, std::string> libraries;

    // Loads (once) the module that implements a procedure keyword.
    LoadedModule* module_for(const std::string& procedure, std::string& error);

    // Work directory for one-level names.
    std::string work_dir = ".";
    // Directories searched for procedure modules.
    std::vector<std::string> module_dirs;

    // Session-lifetime hooks run at session end (slot destroy callbacks).
    std::vector<std::function<void()>> at_session_end;

    static Session* current();

private:
    void install_services();
    void begin_step();
    void end_step();

    HostObject host_{};
    ServiceFn* tables_[kTableCount]{};
    std::unique_ptr<ServiceFn[]> table_storage_;
    uint8_t used_[kTableCount]{};
    HostRunRecord run_{};
    ContextRecord context_{};
    EncodingRecord encoding_record_{};
    EncodingDescriptor encoding_{};
    alignas(8) uint8_t run_chain_r1_[128]{};
    alignas(8) uint8_t run_chain_r2_[kRunChainR2Size]{};
    uint8_t upcase_[256]{};
    uint8_t classes_[256]{};

    Log log_;
    Options options_;
    Memory memory_;
    std::unique_ptr<StepState> step_;
    std::vector<std::unique_ptr<CallbackHandle>> callback_handles_;
    std::map<std::string, std::unique_ptr<LoadedModule>> modules_;
    Session* previous_ = nullptr;

    std::unique_ptr<ExtensionState> extensions_;

    friend struct SessionAccess;
    friend ExtensionState& extensions(Session& s);
};

// The session the service implementations work on.
Session& session();

// Installers of each group of services (one per source file).
void install_memory_services(Session& s);
void install_message_services(Session& s);
void install_option_services(Session& s);
void install_date_services(Session& s);
void install_text_services(Session& s);
void install_step_services(Session& s);
void install_dataset_services(Session& s);
void install_parser_services(Session& s);
void install_extension_services(Session& s);

// The routine a handle of host_callback_wrap wraps.
void* callback_routine(void* handle);

}  // namespace qor::kernel
