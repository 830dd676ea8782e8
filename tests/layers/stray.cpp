// Defines stray, which always returns 0, directly under tests/layers.
int stray() { return 0; }
