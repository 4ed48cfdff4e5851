// The update tests' program doubles as the "installer" that records how it was started:
//   test_update --record-args FILE ARG...   writes the ARGs as a JSON list to FILE
#include <gtest/gtest.h>

#include <fstream>

#include "common/json.h"
#include "common/text.h"
#include "platform/console.h"

int main(int argc, char** argv) {
  const auto args = ironvale::platform::utf8_arguments(argc, argv);
  if (args.size() >= 3 && args[1] == "--record-args") {
    ironvale::Json list = ironvale::Json::array();
    for (std::size_t i = 3; i < args.size(); ++i) list.push_back(args[i]);
    const auto target = ironvale::path_from_utf8(args[2]);
    auto temp = target;
    temp += ".tmp";
    {
      std::ofstream out(temp, std::ios::binary);
      out << ironvale::to_json_text(list);
    }
    std::filesystem::rename(temp, target);  // the test sees the whole list or nothing
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
