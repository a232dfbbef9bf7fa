// Test library for the dynamic-library layer: one exported function.
extern "C" __attribute__((visibility("default"))) int probe_answer() { return 42; }
