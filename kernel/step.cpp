// Running a procedure step: the run record, the step's pools, the handler
// call and the step-control services.
#include <cstring>
#include <exception>

#include "host/calls.h"
#include "host/return_codes.h"
#include "kernel/extension.h"
#include "kernel/modules.h"
#include "kernel/session.h"

namespace qor::kernel {

namespace {

void svc_step_exit(int32_t rc, int32_t flags) { throw StepExit{rc, flags}; }

// Step-control services the procedures call but whose effects this kernel
// has no use for: resetting a group, the step's settings and values (all
// 0), its information block (zeros) and attachments (ignored).
void svc_group_reset(int32_t) {}

// Until the data-set services are installed (they replace this entry), a
// step has no input data set: a null handle has no further group.
int32_t svc_ds_next_group_none(void*) { return 0; }

int64_t svc_step_setting(int32_t, int32_t) { return 0; }
int64_t svc_step_value(int32_t) { return 0; }

void svc_step_info(void*, void* out) {
    if (out != nullptr) std::memset(out, 0, 8);
}

void svc_step_attach(void*, void*) {}

int32_t svc_callback_wrap(void* routine, void** handle_out, void*, void* module) {
    if (routine == nullptr || handle_out == nullptr) return -1;
    *handle_out = session().new_callback_handle(routine, module);
    return 0;
}

// Handles are freed when the step ends; releasing one early is not needed.
void svc_callback_done(void*) {}

void* svc_parse_results_new() {
    return session().step_copy(std::string(63, '\0'));
}

}  // namespace

// The routine a callback handle wraps.
void* callback_routine(void* handle) {
    return handle == nullptr ? nullptr : static_cast<Session::CallbackHandle*>(handle)->routine;
}

Session::CallbackHandle* Session::new_callback_handle(void* routine, void* module) {
    callback_handles_.push_back(std::make_unique<CallbackHandle>(CallbackHandle{routine, module}));
    return callback_handles_.back().get();
}

void install_step_services(Session& s) {
    s.provide<svc::host_step_exit>(&svc_step_exit);
    s.provide<svc::host_group_reset>(&svc_group_reset);
    s.provide<svc::host_ds_next_group>(&svc_ds_next_group_none);
    s.provide<svc::host_step_setting>(&svc_step_setting);
    s.provide<svc::host_step_value_a>(&svc_step_value);
    s.provide<svc::host_step_value_b>(&svc_step_value);
    s.provide<svc::host_step_value_c>(&svc_step_value);
    s.provide<svc::host_step_info>(&svc_step_info);
    s.provide<svc::host_step_attach>(&svc_step_attach);
    s.provide<svc::host_callback_wrap>(&svc_callback_wrap);
    s.provide<svc::host_callback_done>(&svc_callback_done);
    s.provide<svc::host_parse_results_new>(&svc_parse_results_new);
    install_parser_services(s);
}

void Session::begin_step() {
    memory_.take_failed_bytes();
    host_.step_alloc = memory_.new_pool(true);
    std::memset(run_chain_r2_, 0, sizeof run_chain_r2_);
    run_.first_word = 1;
    run_.context = &context_;
    context_.pool = host_.step_alloc;
}

void Session::end_step() {
    log_.set_group({});
    if (step_) {
        auto& closers = step_->at_end;
        for (auto it = closers.rbegin(); it != closers.rend(); ++it) {
            try {
                (*it)();
            } catch (const StepExit&) {
            }
        }
        closers.clear();
    }
    end_step_tables(*this);
    memory_.free_step_pools();
    callback_handles_.clear();
    host_.step_alloc = nullptr;
    context_.pool = nullptr;
}

int32_t Session::run_step(const std::string& procedure, const std::string& text,
                          const std::vector<StatementPlace>& statement_places) {
    std::string error;
    LoadedModule* m = module_for(procedure, error);
    if (m == nullptr) {
        if (module_name_for(procedure).empty()) log_.issue_values(msgid::kProcedureUnknown, {MsgValue{'s', 0, 0.0, procedure}});
        else log_.issue_values(msgid::kModuleNotLoaded, {MsgValue{'s', 0, 0.0, module_name_for(procedure)}, MsgValue{'s', 0, 0.0, error}});
        // Every step ends in the log with its return code, also one that
        // could not start.
        log_.issue_values(msgid::kProcedureEnded,
                          {MsgValue{'s', 0, 0.0, procedure}, MsgValue{'i', host::kRcKernelError, 0.0, {}}});
        return host::kRcKernelError;
    }
    step_ = std::make_unique<StepState>();
    step_->procedure = procedure;
    step_->text = text;
    step_->statement_places = statement_places;
    begin_step();
    log_.issue_values(msgid::kProcedureRunning, {MsgValue{'s', 0, 0.0, procedure}, MsgValue{'s', 0, 0.0, m->name}});

    int32_t rc = 0;
    try {
        m->descriptor->handler();
        log_.issue_values(msgid::kHandlerReturned, {MsgValue{'s', 0, 0.0, procedure}});
        rc = host::kRcKernelError;
    } catch (const StepExit& e) {
        rc = e.rc;
        step_->exit_flags = e.flags;
    } catch (const std::exception& e) {
        log_.issue_values(msgid::kInternalError, {MsgValue{'s', 0, 0.0, e.what()}});
        rc = host::kRcKernelError;
    }
    if (step_->kernel_rc > rc) rc = step_->kernel_rc;
    step_->rc = rc;
    end_step();
    if (step_->kernel_rc > rc) rc = step_->kernel_rc;  // an output that could not be written
    log_.issue_values(msgid::kProcedureEnded, {MsgValue{'s', 0, 0.0, procedure}, MsgValue{'i', rc, 0.0, {}}});
    step_.reset();
    return rc;
}

void Session::end_step_short_of_memory(int64_t bytes) {
    log_.issue_values(msgid::kOutOfMemory, {MsgValue{'i', bytes, 0.0, {}}});
    if (step_) throw StepExit{host::kRcShortage, 0};
}

int32_t Session::run_kernel_step(const std::string& procedure, const std::function<void()>& body) {
    step_ = std::make_unique<StepState>();
    step_->procedure = procedure;
    begin_step();
    int32_t rc = 0;
    try {
        body();
    } catch (const StepExit& e) {
        rc = e.rc;
        step_->exit_flags = e.flags;
    }
    if (step_->kernel_rc > rc) rc = step_->kernel_rc;
    step_->rc = rc;
    end_step();
    if (step_->kernel_rc > rc) rc = step_->kernel_rc;
    step_.reset();
    return rc;
}

}  // namespace qor::kernel
