/*
 * Entry point: passes the arguments to run, which ends the process itself.
 */
#include "src/lib/run.hpp"

int main(int argc, char** argv) { trellune::run(argc, argv); }
