/*
 * Copies the program's arguments into strings unchanged; standard streams need no preparation
 * here.
 */
#include "platform/console.h"

namespace ironvale::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepare_standard_streams() {}

}  // namespace ironvale::platform
