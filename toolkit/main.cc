// The one entry point of every program: the program folder supplies
// qn::kProgram, run_program does the rest.
#include "toolkit/program.h"

int main(int argc, char** argv) { return qn::run_program(argc, argv, qn::kProgram); }
