// The build gives qorseries a precompiled header that reads front/parse.h.
int compiled_reader();
