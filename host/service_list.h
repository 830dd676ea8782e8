// The kernel's services: name, table, slot, result type and parameters.
//
// This list is the one contract between the kernel and the modules. Each
// entry expands through the macro the includer defines:
//   QOR_SERVICE(name, table, slot, result, (parameter types))
//   QOR_VSERVICE(name, table, slot, result, (fixed parameter types))  // variadic
// A call sets used-flag byte `table` to 1 and then calls entry `slot`.
//
// Texts are passed as a length and an address; message values as 64-bit
// integers, doubles and (length, address) pairs (see host/messages.h).

// Table 0: text, objects, callbacks
QOR_SERVICE(host_callback_wrap, 0, 76, int32_t, (void* routine, void** handle_out, void* ctx, void* module))
QOR_SERVICE(host_pool_open, 0, 112, int32_t, (MemPool** pool_out, int64_t hint, int64_t block, int32_t kind, void* ctx))
QOR_SERVICE(host_pool_close, 0, 113, void, (MemPool* pool))
QOR_SERVICE(host_slot_create, 0, 190, int32_t, (void* ctx, int32_t* slot_out, void* object, void* destroy_handle))
QOR_SERVICE(host_slot_release, 0, 191, int32_t, (void* ctx, int32_t slot))
QOR_SERVICE(host_slot_store, 0, 192, int32_t, (void* ctx, int32_t slot, void* object))
QOR_SERVICE(host_nls_upcase, 0, 331, void, (char* text, int64_t length))
QOR_SERVICE(host_text_to_session, 0, 387, int32_t, (const char* name, int32_t length, char* field, int32_t* size_inout))
QOR_SERVICE(host_text_to_number, 0, 388, int32_t, (const char* text, int32_t length, int32_t zero, int32_t* second_out, int32_t* value_out))
QOR_SERVICE(host_ext_env_new, 0, 410, void*, (void* zero_ptr, int32_t zero))
QOR_SERVICE(host_pool_alloc, 0, 419, void*, (MemPool* pool, int64_t bytes, int32_t flags))
QOR_SERVICE(host_pool_free, 0, 420, void, (MemPool* pool, void* block, int64_t size, int32_t flags))

// Table 1: run-time hooks
QOR_SERVICE(host_callback_done, 1, 6, void, (void* routine))
QOR_SERVICE(host_mem_compare, 1, 44, int32_t, (const void* a, const void* b, int64_t length))

// Table 4: encoding-aware comparison
QOR_SERVICE(host_nls_compare_ci, 4, 65, int32_t, (const char* a, int32_t la, const char* b, int32_t lb, void* reference))
QOR_SERVICE(host_nls_equal_ci, 4, 66, int32_t, (const char* a, int32_t la, const char* b, int32_t lb))

// Table 21: locales and raw catalog texts
QOR_SERVICE(host_locale_current, 21, 1, int32_t, (void* ctx, HostLocale* out))
QOR_SERVICE(host_msg_text, 21, 2, int32_t, (int32_t set, int32_t number, const char** text_out, int32_t* length_out))

// Table 39: messages, options, memory, step control
QOR_SERVICE(host_var_mark, 39, 3, int32_t, (void* data_set, int32_t code, int32_t* varnum, int32_t one))
QOR_SERVICE(host_step_exit, 39, 4, void, (int32_t rc, int32_t flags))
QOR_SERVICE(host_var_resolve_formats, 39, 26, int32_t, (void* ctx, void* data_set, int32_t kind, const int32_t* vars, int32_t count))
QOR_SERVICE(host_fmt_lookup, 39, 27, int32_t, (void* ctx, const char* name, int32_t length, int32_t kind, const HostFormatRecord** record_out, int32_t* id_out))
QOR_SERVICE(host_fmt_put, 39, 28, void, (double value, int32_t width, int32_t fmt_id, char* buffer))
QOR_SERVICE(host_infmt_get, 39, 29, int32_t, (const char* text, int32_t length, int32_t zero, int32_t infmt_id, double* value_out))
QOR_SERVICE(host_mem_failed_bytes, 39, 30, int64_t, ())
QOR_SERVICE(host_pool_new, 39, 32, MemPool*, (int64_t hint, int64_t block, int32_t kind))
QOR_SERVICE(host_pool_realloc, 39, 34, void*, (MemPool* pool, void* block, int64_t old_bytes, int64_t new_bytes, int32_t flags))
QOR_SERVICE(host_mem_available, 39, 36, int32_t, ())
QOR_SERVICE(host_mem_report_shortage, 39, 38, void, (int64_t bytes))
QOR_SERVICE(host_opt_get, 39, 41, char*, (const char* name, void* work))
QOR_SERVICE(host_opt_get_text, 39, 42, int32_t, (const char* name, int32_t name_length, int32_t zero1, int32_t zero2, int32_t max_length, char** text_out, int32_t* length_out, int32_t zero3, void* ctx))
QOR_SERVICE(host_opt_free_text, 39, 43, void, (void* ctx, char* text))
QOR_SERVICE(host_opt_get_int, 39, 44, int32_t, (int32_t number, int32_t zero, int32_t* value_out, int32_t* second_out, void* ctx))
QOR_VSERVICE(host_msg_issue, 39, 70, void, (int32_t set, int32_t number))
QOR_VSERVICE(host_msg_format, 39, 74, int32_t, (char* buffer, int32_t size, int32_t set, int32_t number))
QOR_VSERVICE(host_snprintf, 39, 79, int32_t, (char* buffer, int32_t size, const char* format))
QOR_SERVICE(host_log_trace, 39, 92, void, (void* ctx, const char* text))
QOR_VSERVICE(host_log_printf, 39, 93, void, (const char* format))
QOR_SERVICE(host_group_reset, 39, 105, void, (int32_t zero))
QOR_SERVICE(host_step_setting, 39, 108, int64_t, (int32_t a, int32_t b))
QOR_SERVICE(host_step_value_b, 39, 116, int64_t, (int32_t zero))
QOR_SERVICE(host_step_value_c, 39, 117, int64_t, (int32_t zero))
QOR_SERVICE(host_step_info, 39, 118, void, (void* ctx, void* out))
QOR_SERVICE(host_step_value_a, 39, 119, int64_t, (int32_t zero))
QOR_VSERVICE(host_msg_issue_ctx, 39, 125, void, (void* ctx, int32_t set, int32_t number))
QOR_VSERVICE(host_msg_format_ctx, 39, 126, int32_t, (void* ctx, char* buffer, int32_t size, int32_t set, int32_t number))
QOR_SERVICE(host_msg_status, 39, 130, void, (int32_t zero, int32_t status))
QOR_SERVICE(host_step_attach, 39, 132, void, (void* ctx, void* record))
QOR_SERVICE(host_anchor_register, 39, 164, int32_t, (void* ctx, int32_t one, const char* name, int32_t length, int32_t slot))
QOR_SERVICE(host_anchor_find, 39, 166, int32_t, (void* ctx, int32_t two, const char* name, int32_t length, int32_t* slot_out, void* second_out))
QOR_SERVICE(host_name_parse, 39, 182, int32_t, (int32_t four, const char* text, int32_t length, int32_t* word_out, int32_t two, HostNamePart* first_out, HostNamePart* second_out))
QOR_SERVICE(host_fmt_name, 39, 292, const char*, (void* ctx, int32_t fmt_id))

// Table 40: statement parser and integer dates
QOR_SERVICE(host_parser_routine_a, 40, 121, int64_t, (void* a, void* b, void* c, void* d))
QOR_SERVICE(host_parse_results_new, 40, 137, void*, ())
QOR_SERVICE(host_parser_routine_b, 40, 236, int64_t, (void* a, void* b, void* c, void* d))
QOR_SERVICE(host_parse_list_add, 40, 241, int32_t, (void* slot, int32_t item_size))
QOR_SERVICE(host_parse_run, 40, 249, int32_t, (void* grammar, void* results, int32_t mode, int32_t z1, int32_t z2, int32_t z3))
QOR_SERVICE(host_mdy_to_date, 40, 302, int32_t, (int32_t month, int32_t day, int32_t year))
QOR_SERVICE(host_date_to_mdy, 40, 303, int32_t, (int32_t* month, int32_t* day, int32_t* year, int32_t date))
QOR_SERVICE(host_grammar_load, 40, 309, void, (int32_t classes, int32_t terminals, int32_t name_size))

// Table 48: scratch files, record status, variable descriptors
QOR_SERVICE(host_file_getpos, 48, 6, int32_t, (void* file, int64_t* position))
QOR_SERVICE(host_file_open, 48, 7, int32_t, (void** file_out, void* open_block))
QOR_SERVICE(host_file_seek, 48, 8, int32_t, (void* file, int32_t position))
// The same with a 64-bit position (files beyond 2 GiB); -2 as above.
QOR_SERVICE(host_file_seek64, 48, 10, int32_t, (void* file, int64_t position))
QOR_SERVICE(host_file_read, 48, 9, int32_t, (void* file, void* destination, int64_t bytes))
QOR_SERVICE(host_file_write, 48, 11, int32_t, (void* file, const void* source, int64_t bytes))
QOR_SERVICE(host_rec_status, 48, 39, int32_t, (void* request, int32_t status, int32_t mode))
QOR_SERVICE(host_var_info, 48, 42, int32_t, (void* data_set, int32_t varnum, HostVarDesc** desc_out))

// Table 164: date functions on doubles
QOR_SERVICE(host_fn_mdy, 164, 11, double, (double month, double day, double year))
QOR_SERVICE(host_fn_month, 164, 14, double, (double date))
QOR_SERVICE(host_fn_timepart, 164, 17, double, (double datetime))
QOR_SERVICE(host_fn_weekday, 164, 18, double, (double date))
QOR_SERVICE(host_fn_year, 164, 20, double, (double date))

// Table 206: internal-error log
QOR_VSERVICE(host_internal_error, 206, 6, void, (const char* format))

// Table 212: data-set access
QOR_SERVICE(host_ds_next_group, 212, 4, int32_t, (void* data_set))
QOR_SERVICE(host_ds_rewind, 212, 5, int32_t, (void* data_set, int32_t code))
QOR_SERVICE(host_ds_group_sync, 212, 6, int32_t, (void* other, void* self))
QOR_SERVICE(host_ds_by_list, 212, 9, int32_t, (void* data_set, int32_t* count_out, int32_t** list_out, int32_t z1, int32_t z2, int32_t z3, int32_t z4, int32_t code))
QOR_SERVICE(host_ds_close, 212, 11, int32_t, (void* data_set, int32_t zero))
QOR_SERVICE(host_ds_request, 212, 17, int32_t, (void* request, void* buffer))
QOR_SERVICE(host_ds_read_open, 212, 18, int32_t, (void* request))
QOR_SERVICE(host_ds_get_num, 212, 21, int32_t, (void* data_set, int32_t varnum, double* value_out))
QOR_SERVICE(host_ds_cursor_free, 212, 23, void, (void* cursor))
QOR_SERVICE(host_ds_read_next, 212, 26, int32_t, (void* part))
QOR_SERVICE(host_ds_cursor_get, 212, 27, int32_t, (void* cursor, int32_t zero))
QOR_SERVICE(host_ds_cursor_put, 212, 28, int32_t, (void* cursor, int32_t zero))
QOR_SERVICE(host_ds_attr, 212, 50, int32_t, (void* data_set, int32_t code, void* out))
QOR_SERVICE(host_ds_open, 212, 53, int32_t, (void** ds_out, void* open_block))
QOR_SERVICE(host_var_find, 212, 60, int32_t, (void* data_set, const char* name, int32_t length, int32_t* varnum_out, int32_t zero))
QOR_SERVICE(host_ds_bind_var, 212, 61, int32_t, (void* cursor, int32_t varnum, int32_t kind, void* buffer, int32_t width, int32_t eight, int32_t z2, int32_t z3))
QOR_SERVICE(host_ds_cursor_ready, 212, 62, int32_t, (void* cursor))
QOR_SERVICE(host_ds_cursor_open, 212, 63, int32_t, (void* data_set, int32_t nvars, void** cursor_out))
QOR_SERVICE(host_ds_set_by, 212, 65, int32_t, (void* data_set, int32_t one, void* var_slot, int32_t two, void* by_slot, void* id_slot))
QOR_SERVICE(host_var_desc_init, 212, 66, void, (HostVarDesc* desc))
QOR_SERVICE(host_ds_def_begin, 212, 67, int32_t, (void* data_set, int32_t count, int32_t width, void** writer_out))
QOR_SERVICE(host_ds_def_copy, 212, 68, int32_t, (void* writer, void* input_ds, const int32_t* by_list, int32_t by_count, int32_t zero))
QOR_SERVICE(host_ds_def_add, 212, 69, int32_t, (void* writer, const HostVarDesc* desc, int32_t zero, void* buffer, int32_t buffer_length, int32_t z1, int32_t z2))
QOR_SERVICE(host_ds_def_end, 212, 70, int32_t, (void* writer))
QOR_SERVICE(host_ds_read_prepare, 212, 72, int32_t, (void* data_set))
QOR_SERVICE(host_ds_by_match, 212, 127, int32_t, (void* other, void* self, int32_t k))
