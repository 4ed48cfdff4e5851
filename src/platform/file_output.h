#pragma once
// Writing a file in large pieces, and replacing one file by another, with the operating
// system's own error codes kept intact: "in use by another program" and "access denied" need
// different advice, and the C runtime's errno folds both into EACCES on Windows.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace ironvale::platform {

namespace fs = std::filesystem;

class OutputFile {
 public:
  // shared_append: a log that several writers append to at once; others may also write and
  // delete it while it is open.
  enum class Mode { truncate, append, shared_append };

  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the file when absent. Others may read it meanwhile, never write it.
  std::error_code open(const fs::path& path, Mode mode);
  // The whole piece, or the error that stopped it.
  std::error_code write(std::string_view bytes);
  std::error_code close();
  bool is_open() const;

 private:
  std::intptr_t handle_ = -1;
};

// Renames `from` over `to`, replacing a file already there.
std::error_code replace_file(const fs::path& from, const fs::path& to);

// Another program holds the file open (a sharing or lock violation, a running executable).
bool is_file_in_use(const std::error_code& ec);

}  // namespace ironvale::platform
