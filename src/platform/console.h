#pragma once
// Command-line programs: arguments and standard streams as UTF-8 on every system.
#include <string>
#include <vector>

namespace ironvale::platform {

std::vector<std::string> utf8_arguments(int argc, char** argv);
void prepare_standard_streams();

}  // namespace ironvale::platform
