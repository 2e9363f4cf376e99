/*
 * Runs the launcher and returns its result as the exit code.
 */
#include "lib.hpp"

int main() { return hv::run(); }
