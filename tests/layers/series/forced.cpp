// The build forces front/parse.h on this file (-include).
int forced_reader();
