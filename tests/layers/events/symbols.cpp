// Evaluation sits above the definitions: its function and its variable are
// out of reach, and so is a weak copy of its other variable. The inline
// function is built by series and front; series may be used.
namespace fixture {
int eval_weight();
extern int eval_calls;
int shared_width();
[[gnu::weak]] int eval_level = 1;
int events_name() { return eval_weight() + eval_calls + shared_width() + eval_level; }
}  // namespace fixture
