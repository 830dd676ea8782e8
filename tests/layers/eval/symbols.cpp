// Evaluation reads the definitions below it: allowed.
namespace fixture {
int events_name();
int eval_calls = 0;
int eval_level = 1;
int eval_weight() { return ++eval_calls; }
int eval_named() { return events_name(); }
}  // namespace fixture
