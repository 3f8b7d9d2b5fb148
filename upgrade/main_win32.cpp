#include "upgrade/upgrade.h"

// Takes no arguments and reads no input.
int wmain() { return upgrade::main_program(); }
