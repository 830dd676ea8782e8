// Evaluation sits above the definitions: its function and its variable are
// out of reach. The inline function is built by series and front; series
// may be used.
namespace fixture {
int eval_weight();
extern int eval_calls;
int shared_width();
int events_name() { return eval_weight() + eval_calls + shared_width(); }
}  // namespace fixture
