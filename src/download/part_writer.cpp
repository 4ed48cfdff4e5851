/*
 * The network thread copies bytes into the current 1 MiB block and writes each full block to the
 * file. With hashing, the written block is then queued in to_hash_ and the thread takes another
 * from free_, waiting while every block is in flight. hash_loop hashes the queued blocks in order
 * and returns them to free_. finish writes the last partial block, and digest stops the hasher,
 * which drains the queue before storing its result.
 */
#include "download/part_writer.h"

#include <cstring>
#include <fstream>

#include "common/text.h"
#include "platform/sha256.h"

namespace ironvale::download {

PartWriter::PartWriter(bool hash) : hash_(hash) {}

PartWriter::~PartWriter() { stop_hasher(); }

void PartWriter::stop_hasher() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  if (hasher_.joinable()) hasher_.join();
}

std::error_code PartWriter::open(const fs::path& part, std::uint64_t prefix) {
  if (auto ec = file_.open(part, prefix > 0 ? platform::OutputFile::Mode::append : platform::OutputFile::Mode::truncate))
    return ec;
  // Without hashing, one block is reused in place; with hashing, four circulate, one as current_
  // and the rest free or queued.
  const std::size_t count = hash_ ? kHashBlocks : 1;
  for (std::size_t i = 0; i < count; ++i) {
    auto block = std::make_unique<Block>();
    block->data = std::make_unique<char[]>(kBlockSize);
    free_.push_back(block.get());
    blocks_.push_back(std::move(block));
  }
  current_ = free_.back();
  free_.pop_back();
  if (hash_) hasher_ = std::thread([this, part, prefix] { hash_loop(part, prefix); });
  return {};
}

std::error_code PartWriter::write(std::string_view bytes) {
  // After the first write error, every later write returns that same error without touching the
  // file.
  if (error_) return error_;
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kBlockSize - current_->size);
    std::memcpy(current_->data.get() + current_->size, bytes.data(), n);
    current_->size += n;
    bytes.remove_prefix(n);
    if (current_->size == kBlockSize) {
      if (auto ec = flush_block(false)) return error_ = ec;
    }
  }
  return {};
}

std::error_code PartWriter::flush_block(bool final) {
  if (current_->size == 0) return {};
  if (!wrote_) {
    wrote_ = true;
    // final is true only when finish writes a complete body that never reached the disk before, so
    // the hook is skipped in that case; wrote_ is still set, so the hook cannot run later.
    if (!final && before_first_write) {
      if (auto ec = before_first_write()) return ec;
    }
  }
  if (auto ec = file_.write(std::string_view(current_->data.get(), current_->size))) return ec;
  if (!hash_) {
    current_->size = 0;
    return {};
  }
  std::unique_lock lock(mutex_);
  to_hash_.push_back(current_);
  changed_.notify_all();
  // Holds the network thread until the hasher returns a block, which bounds the data waiting
  // between the two threads to the blocks allocated in open.
  changed_.wait(lock, [this] { return !free_.empty(); });
  current_ = free_.back();
  free_.pop_back();
  return {};
}

std::error_code PartWriter::finish(bool complete) {
  std::error_code ec = error_;
  if (!ec && current_ && file_.is_open()) {
    // A body that arrives whole is renamed into place at once; bytes that stay behind as a
    // .part for a later resume need their record first.
    ec = flush_block(complete && !wrote_);
  }
  if (const auto closed = file_.close(); !ec) ec = closed;
  if (ec) error_ = ec;
  return ec;
}

Result<std::string> PartWriter::digest() {
  if (!hash_) return fail("no digest was asked for");
  // Joining first means every handed-over block is hashed before the result is read; when the
  // hasher never started, no digest was stored and this fails.
  stop_hasher();
  std::lock_guard lock(mutex_);
  if (!digest_) return fail("no digest");
  return *digest_;
}

void PartWriter::hash_loop(fs::path part, std::uint64_t prefix) {
  platform::Sha256 sha;
  std::optional<std::string> failure;
  if (prefix > 0) {
    // Only the bytes the .part held when this attempt began; the writer appends behind them.
    std::ifstream in(part, std::ios::binary);
    std::vector<char> buffer(kBlockSize);
    std::uint64_t left = prefix;
    while (in && left > 0 && !failure) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
      in.read(buffer.data(), static_cast<std::streamsize>(want));
      const auto got = static_cast<std::size_t>(in.gcount());
      if (got == 0) break;
      if (auto ok = sha.update(std::string_view(buffer.data(), got)); !ok) failure = ok.error();
      left -= got;
    }
    // A prefix that cannot be read back in full makes the digest fail, since a hash over fewer
    // bytes could not be the file's.
    if (left > 0 && !failure) failure = "no se pudo releer el comienzo de " + path_to_utf8(part.filename());
  }
  for (;;) {
    Block* block = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !to_hash_.empty(); });
      if (to_hash_.empty()) break;  // closing, and every block handed over is hashed
      block = to_hash_.front();
      to_hash_.pop_front();
    }
    // After a failure, blocks are still taken and returned to free_, so the writer never waits
    // forever.
    if (!failure) {
      if (auto ok = sha.update(std::string_view(block->data.get(), block->size)); !ok) failure = ok.error();
    }
    {
      std::lock_guard lock(mutex_);
      block->size = 0;
      free_.push_back(block);
    }
    changed_.notify_all();
  }
  Result<std::string> result = failure ? Result<std::string>(fail(*failure)) : sha.hex_digest();
  std::lock_guard lock(mutex_);
  digest_ = std::move(result);
}

}  // namespace ironvale::download
