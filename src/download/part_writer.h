#pragma once
// Writes a download's bytes into its .part file in large blocks and, when the manifest gives a
// digest, hashes them on a second thread while the transfer goes on: the network thread only
// copies and writes, so a digest costs neither a second pass over the file nor throughput.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/result.h"
#include "platform/file_output.h"

namespace ironvale::download {

namespace fs = std::filesystem;

class PartWriter {
 public:
  static constexpr std::size_t kBlockSize = 1u << 20;
  static constexpr std::size_t kHashBlocks = 4;  // blocks in flight between writer and hasher

  explicit PartWriter(bool hash);
  ~PartWriter();
  PartWriter(const PartWriter&) = delete;
  PartWriter& operator=(const PartWriter&) = delete;

  // Called once, just before the first bytes reach the disk, unless those bytes are the whole
  // of a finished body (see finish). An error stops the write with that error.
  std::function<std::error_code()> before_first_write;

  // Continues `part` after its first `prefix` bytes, or starts it empty when prefix is 0. With
  // hashing, the prefix is read back once, on the hashing thread, while the body streams in.
  std::error_code open(const fs::path& part, std::uint64_t prefix);
  std::error_code write(std::string_view bytes);
  // Writes what is buffered and closes the file. `complete`: the body ended as announced.
  std::error_code finish(bool complete);
  // After finish: the SHA-256 of the whole file (prefix and body) in lower-case hex.
  Result<std::string> digest();

 private:
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  std::error_code flush_block(bool final);
  void hash_loop(fs::path part, std::uint64_t prefix);
  void stop_hasher();

  bool hash_;
  platform::OutputFile file_;
  bool wrote_ = false;
  std::error_code error_;
  Block* current_ = nullptr;
  std::vector<std::unique_ptr<Block>> blocks_;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Block*> to_hash_;
  std::vector<Block*> free_;
  bool closing_ = false;
  std::optional<Result<std::string>> digest_;
  std::thread hasher_;
};

}  // namespace ironvale::download
