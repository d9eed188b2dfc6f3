/*
 * Hands the command line to Program::run and returns its exit status.
 */
#include "app/Program.h"

int main(int argc, char *argv[]) { return Program::run(argc, argv); }
