// A tiny shared library the dynamic-library tests load by its Windows name.
extern "C" __attribute__((visibility("default"))) int probe_twice(int value) { return value * 2; }
