#include "shell.hpp"

int main() { return kestrune::program_main(); }
